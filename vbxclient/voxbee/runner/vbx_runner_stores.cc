// Stores that one part of the client fills and others read, the version information, and the
// MP3 decoding of downloaded unit audio.
#include <mad.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>
#include <sndfile.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "platform/path/path.h"
#include "platform/update/update.h"
#include "vbxclient/voxbee/runner/vbx_runner.h"
#include "vbxclient/voxbee/util/file_util.h"
#include "vbxclient/voxbee/util/log_helper.h"

namespace {

// Results of the decoder besides 0 (success) and -1 (it threw).
constexpr int kMp3NotRead = -2;
constexpr int kMp3NoAudio = -3;
constexpr int kWavNotWritten = -4;

// The size of an ID3v2 tag at the start of the data, 0 when there is none.
size_t Id3v2Size(const std::string& data) {
  if (data.size() < 10 || data.compare(0, 3, "ID3") != 0) return 0;
  size_t size = 0;
  for (int i = 6; i < 10; ++i) size = (size << 7) | (static_cast<unsigned char>(data[i]) & 0x7F);
  const bool footer = (static_cast<unsigned char>(data[5]) & 0x10) != 0;
  return std::min(data.size(), 10 + size + (footer ? 10 : 0));
}

// A fixed-point sample of libmad rounded and clipped to 16 bits.
short ToPcm16(mad_fixed_t sample) {
  sample += (1L << (MAD_F_FRACBITS - 16));
  if (sample >= MAD_F_ONE) sample = MAD_F_ONE - 1;
  if (sample < -MAD_F_ONE) sample = -MAD_F_ONE;
  return static_cast<short>(sample >> (MAD_F_FRACBITS + 1 - 16));
}

// Decodes every frame of the MP3 data into a 16-bit WAV file with the rate and channels of the
// first frame.
int DecodeMp3File(const std::string& mp3_path, const std::string& wav_path) {
  std::string data;
  if (!ReadFileToString(mp3_path, data) || data.empty()) return kMp3NotRead;
  const size_t skip = Id3v2Size(data);
  data.append(MAD_BUFFER_GUARD, '\0');  // lets libmad decode the last frame
  mad_stream stream;
  mad_frame frame;
  mad_synth synth;
  mad_stream_init(&stream);
  mad_frame_init(&frame);
  mad_synth_init(&synth);
  mad_stream_buffer(&stream, reinterpret_cast<const unsigned char*>(data.data()) + skip, data.size() - skip);
  SNDFILE* wav = nullptr;
  int channels = 0;
  int result = 0;
  std::vector<short> pcm;
  while (true) {
    if (mad_frame_decode(&frame, &stream) != 0) {
      if (MAD_RECOVERABLE(stream.error)) continue;
      break;  // MAD_ERROR_BUFLEN at the end, or a fatal error
    }
    mad_synth_frame(&synth, &frame);
    if (wav == nullptr) {
      channels = synth.pcm.channels;
      SF_INFO info{};
      info.samplerate = static_cast<int>(synth.pcm.samplerate);
      info.channels = channels;
      info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
      wav = sf_open(path::ToFs(wav_path).c_str(), SFM_WRITE, &info);
      if (wav == nullptr) {
        result = kWavNotWritten;
        break;
      }
    }
    const unsigned length = synth.pcm.length;
    pcm.resize(static_cast<size_t>(length) * channels);
    for (unsigned i = 0; i < length; ++i) {
      for (int c = 0; c < channels; ++c) {
        const int source = std::min(c, synth.pcm.channels - 1);
        pcm[static_cast<size_t>(i) * channels + c] = ToPcm16(synth.pcm.samples[source][i]);
      }
    }
    if (sf_write_short(wav, pcm.data(), static_cast<sf_count_t>(pcm.size())) !=
        static_cast<sf_count_t>(pcm.size())) {
      NoteWriteFailure(wav_path, errno);
      result = kWavNotWritten;
      break;
    }
  }
  mad_synth_finish(&synth);
  mad_frame_finish(&frame);
  mad_stream_finish(&stream);
  if (wav == nullptr) return result != 0 ? result : kMp3NoAudio;
  if (sf_close(wav) != 0 && result == 0) {
    NoteWriteFailure(wav_path, errno);
    result = kWavNotWritten;
  }
  // A cut WAV is not left to pass for the sound.
  if (result == kWavNotWritten) std::remove(path::ToFs(wav_path).c_str());
  return result;
}

}  // namespace

#define VBX_RUNNER_TEXT_STORE(Setter, Getter, member) \
  void VbxRunner::Setter(const std::string& text) {   \
    CAutoLock guard(&runner_values_lock_);            \
    member = text;                                    \
  }                                                   \
  std::string VbxRunner::Getter() {                   \
    CAutoLock guard(&runner_values_lock_);            \
    return member;                                    \
  }

namespace {
std::string UnitContentKey(int unitId, int unitType) { return std::to_string(unitType) + "@" + std::to_string(unitId); }
}  // namespace

void VbxRunner::SetUnitContentList(int unitId, int unitType, std::vector<LessonUnitText> list) {
  CAutoLock guard(&runner_values_lock_);
  unit_content_lists_[UnitContentKey(unitId, unitType)] = std::move(list);
}

std::vector<LessonUnitText> VbxRunner::GetUnitContentList(int unitId, int unitType) {
  CAutoLock guard(&runner_values_lock_);
  auto it = unit_content_lists_.find(UnitContentKey(unitId, unitType));
  return it == unit_content_lists_.end() ? std::vector<LessonUnitText>() : it->second;
}

VBX_RUNNER_TEXT_STORE(SetSonaloResult, GetSonaloResult, sonalo_result_)
VBX_RUNNER_TEXT_STORE(SetTrelvResult, GetTrelvResult, trelv_result_)

std::shared_ptr<SonaloEvaluationWrapper> VbxRunner::GetSonaloWrapper(SonaloWrapperMaker make) {
  std::lock_guard<std::mutex> lock(sonalo_wrapper_mutex_);
  if (!sonalo_wrapper_ && make) sonalo_wrapper_ = make(*this);
  return sonalo_wrapper_;
}
VBX_RUNNER_TEXT_STORE(SetActivityStageJson, GetActivityStageJson, activity_stage_json_)
VBX_RUNNER_TEXT_STORE(SetLessonPartListJson, GetLessonPartListJson, lesson_part_list_json_)
VBX_RUNNER_TEXT_STORE(SetActivityResUrl, GetActivityResUrl, activity_res_url_)
VBX_RUNNER_TEXT_STORE(SetActivityResultUrl, GetActivityResultUrl, activity_result_url_)
VBX_RUNNER_TEXT_STORE(SetActivityResultUpdateUrl, GetActivityResultUpdateUrl, activity_result_update_url_)
VBX_RUNNER_TEXT_STORE(SetActivityStageCacheQueryUrl, GetActivityStageCacheQueryUrl, activity_stage_cache_query_url_)
VBX_RUNNER_TEXT_STORE(SetActivityStageCacheUrl, GetActivityStageCacheUrl, activity_stage_cache_url_)
VBX_RUNNER_TEXT_STORE(SetActivityLimitDurationPopUrl, GetActivityLimitDurationPopUrl, activity_limit_duration_pop_url_)
VBX_RUNNER_TEXT_STORE(SetActivityEventCode, GetActivityEventCode, activity_event_code_)
VBX_RUNNER_TEXT_STORE(SetActivityNoticePage, GetActivityNoticePage, activity_notice_page_)
VBX_RUNNER_TEXT_STORE(SetActivityRankPage, GetActivityRankPage, activity_rank_page_)
VBX_RUNNER_TEXT_STORE(SetActivityRulePage, GetActivityRulePage, activity_rule_page_)
VBX_RUNNER_TEXT_STORE(SetActivityScoreListPage, GetActivityScoreListPage, activity_score_list_page_)

#undef VBX_RUNNER_TEXT_STORE

// Written only before Init/InitRenderer.
void VbxRunner::SetVersion(const std::string& version) { version_ = version; }

std::string VbxRunner::GetVersion() const { return version_; }

void VbxRunner::SetOnline(bool online) {
  CAutoLock guard(&online_lock_);
  online_ = online;
}

bool VbxRunner::IsOnline() {
  CAutoLock guard(&online_lock_);
  return online_;
}

void VbxRunner::SetUpdateInfo(bool has_new_version, const std::string& version_no,
                              const std::string& version_remark) {
  {
    CAutoLock guard(&runner_values_lock_);
    version_no_ = version_no;
    version_remark_ = version_remark;
  }
  has_new_version_.store(has_new_version);
}

std::string VbxRunner::GetNewVersionInfo() {
  std::string version_no, version_remark;
  {
    CAutoLock guard(&runner_values_lock_);
    version_no = version_no_;
    version_remark = version_remark_;
  }
  rapidjson::StringBuffer buffer;
  rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
  writer.StartObject();
  writer.Key("versionNo");
  writer.String(version_no.data(), static_cast<rapidjson::SizeType>(version_no.size()));
  writer.Key("versionRemark");
  writer.String(version_remark.data(), static_cast<rapidjson::SizeType>(version_remark.size()));
  writer.EndObject();
  return std::string(buffer.GetString(), buffer.GetSize());
}

void VbxRunner::CheckUpdateWithoutUi() {
  if (HasNewVersion()) update::CheckUpdateWithoutUi();
}

int VbxRunner::DecodeMp3ToWav(const std::string& mp3_path, const std::string& wav_path) {
  CAutoLock guard(&mp3_decode_lock_);
  try {
    return DecodeMp3File(mp3_path, wav_path);
  } catch (const std::exception& e) {
    VBX_LOG("MP3 decoding failed: %s", e.what());
  } catch (...) {
    VBX_LOG("MP3 decoding failed");
  }
  return -1;
}
