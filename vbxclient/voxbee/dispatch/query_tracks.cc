// The score queries that hand over recordings: every recording is staged as a shared track
// before the score is saved. A key or owner that is no plain name refuses the whole query before
// anything is staged.
#include <string>
#include <vector>

#include "vbxclient/voxbee/dispatch/query_rows.h"
#include "vbxclient/voxbee/dispatch/shared_track.h"
#include "vbxclient/voxbee/runner/vbx_runner.h"

namespace query {
namespace {

using Tracks = std::vector<Track>;

// Stages every track, or none when one of them may not be staged; false when one was not staged.
bool StageAll(VbxRunner& r, const TrackVariant& variant, const Tracks& tracks) {
  for (const Track& t : tracks)
    if (!CanStage(t, r.GetUserId())) return false;
  bool staged = true;
  for (const Track& t : tracks) staged = StageSharedTrack(r, variant, t, nullptr) && staged;
  return staged;
}

// The element tracks of a list of recordings in their plain form: each element's key, skipped
// when empty, and its fraction.
Tracks PlainElementTracks(const Args& a, size_t list, const char* key_member, int unit_id, int unit_type,
                          double fraction, const char* fraction_member = nullptr) {
  Tracks tracks;
  for (const rapidjson::Value& element : a.Elements(list)) {
    std::string key = ElementText(element, key_member);
    if (key.empty()) continue;
    Track& t = tracks.emplace_back();
    t.tag = PlainTag(key, "0");
    t.owner = t.folder_key = t.key = std::move(key);
    t.unit_id = unit_id;
    t.unit_type = unit_type;
    t.fraction = fraction_member != nullptr ? ElementNumber(element, fraction_member) : fraction;
  }
  return tracks;
}

constexpr Member kCartoon[] = {VBX_RESULT_MEMBERS, {"files", Type::kString, false}};
// resultUuid, objId, unitId, unitType, actionType, mp3Receobjstr, score, state, fileNo, taskId.
constexpr Member kPaper[] = {{"resultUuid", Type::kString}, {"objId", Type::kInt},
                             {"unitId", Type::kInt},        {"unitType", Type::kInt},
                             {"actionType", Type::kInt},    {"mp3Receobjstr", Type::kArray},
                             {"score", Type::kScore},       {"state", Type::kInt},
                             {"fileNo", Type::kInt},        {"taskId", Type::kInt, false}};
// Read unchecked: resultUuid, unitId, unitType, actionType, score, state, fileNo, taskId, mp3Receobjstr.
constexpr Member kExercise[] = {{"resultUuid", Type::kString}, {"unitId", Type::kInt}, {"unitType", Type::kInt},
                                {"actionType", Type::kInt},    {"score", Type::kScore}, {"state", Type::kInt},
                                {"fileNo", Type::kInt},        {"taskId", Type::kInt},  {"mp3Receobjstr", Type::kArray}};

// A cartoon of unit type 41 hands over one recording, "files", staged as the single track; the
// runner then gets action type 0 and the track's address as sendData.
Answer SaveKaTongScore(VbxRunner& r, const Args& a) {
  const double score = a.Score(5);
  int action_type = a.Int(4);
  std::string send_data;
  if (a.Int(3) == 41) {
    Track t;
    t.owner = t.folder_key = t.key = a.Text(8);
    t.tag = PlainTag(t.key, std::to_string(a.ScoreDigits(5)));
    t.unit_id = a.Int(2);
    t.unit_type = a.Int(3);
    t.fraction = score;
    if (!CanStage(t, r.GetUserId())) return std::nullopt;
    action_type = 0;
    if (!StageSharedTrack(r, kSingleTrack, t, &send_data)) return std::nullopt;
  }
  bool written = false;
  std::string uuid = r.SaveKaTongScore(a.Text(0), a.Int(1), a.Int(2), a.Int(3), action_type, score, a.Int(6),
                                       a.Int(7), send_data, &written);
  if (!written) return std::nullopt;
  return uuid;
}

Answer SaveTingLiTaotiRecord(VbxRunner& r, const Args& a) {
  if (!StageAll(r, kElementTrack, PlainElementTracks(a, 5, "itemWavUrl", a.Int(2), a.Int(3), 0, "userscore")))
    return std::nullopt;
  return "";
}

// A paper of action type 77777 stages its recordings in the exam form under each element's
// resultUuid while the state is 99; any other state turns the action type to 0 at the first
// recording. Papers of 88888 and 66666 save under objId, the others under taskId, with state 0.
Answer SaveTingShuoTestScore(VbxRunner& r, const Args& a) {
  const double score = a.Score(6);
  int action = a.Int(4);
  const int state = a.Int(7);
  Tracks tracks;
  for (const rapidjson::Value& element : a.Elements(5)) {
    Track t;
    t.key = ElementText(element, "mp3");
    std::string rec_id;
    if (action == 77777) {
      t.result_uuid = ElementText(element, "resultUuid");
      rec_id = ElementText(element, "recId");
    }
    if (t.key.empty()) continue;
    if (state != 99) action = 0;
    if (action == 77777) {
      t.tag = ExamTag(rec_id, t.key);
      t.owner = t.folder_key = t.result_uuid;
    } else {
      t.tag = PlainTag(t.key, "0");
      t.owner = t.folder_key = t.key;
    }
    t.unit_id = a.Int(2);
    t.unit_type = a.Int(3);
    t.fraction = score;
    tracks.push_back(std::move(t));
  }
  if (!StageAll(r, kElementTrack, tracks)) return std::nullopt;
  const int obj_id = action == 88888 || action == 66666 ? a.Int(1) : a.Int(9);
  return Saved(r.SaveTingShuoTestScore(a.Text(0), obj_id, a.Int(2), a.Int(3), action, score, 0, a.Int(8)));
}

// An exercise saves under taskId; a recording turns its action type to 0.
Answer SaveTingShuoScore(VbxRunner& r, const Args& a) {
  const double score = a.Score(4);
  const Tracks tracks = PlainElementTracks(a, 8, "mp3", a.Int(1), a.Int(2), score);
  if (!StageAll(r, kUnpublishedElementTrack, tracks)) return std::nullopt;
  const int action = tracks.empty() ? a.Int(3) : 0;
  bool written = false;
  std::string uuid =
      r.SaveTingShuoScore(a.Text(0), a.Int(7), a.Int(1), a.Int(2), action, score, a.Int(5), a.Int(6), &written);
  if (!written) return std::nullopt;
  return uuid;
}

const Row kTrackRows[] = {
    {"Score.SaveKaTongScore", kCartoon, kScoreParameterError, SaveKaTongScore, kScoreParameterError},
    {"Score.SaveTingLiTaotiRecord", kPaper, kScoreParameterError, SaveTingLiTaotiRecord, kScoreParameterError},
    {"Score.SaveTingShuoTestScore", kPaper, kScoreParameterError, SaveTingShuoTestScore, kScoreParameterError},
    {"Score.SaveTingShuoScore", kExercise, kScoreParameterError, SaveTingShuoScore, kScoreParameterError, false},
};

}  // namespace

std::span<const Row> TrackRows() { return kTrackRows; }

}  // namespace query
