// The contest pages that show built-in sample content: the leaderboard, the promotion notice and
// the record list. Only the user's name and class are real; the rest is drawn from the sample
// random source.
#include <mutex>
#include <random>

#include "platform/registry/registry.h"
#include "vbxclient/voxbee/pages/contests/contest_task_pages.h"
#include "vbxclient/voxbee/pages/contests/score_classes.h"
#include "vbxclient/voxbee/pages/tmpl/html_template.h"
#include "vbxclient/voxbee/runner/ids.h"
#include "vbxclient/voxbee/runner/web_session.h"
#include "vbxclient/voxbee/util/string_util.h"

namespace contests {
namespace {
// Guards the one generator below, which is shared by all sample pages. std::mt19937 has no locking
// of its own, so drawing and seeding both hold this.
std::mutex random_mutex;
// Made on first use with the fixed seed 1, so without a call to SeedSampleRandom a run draws the
// same sequence each time. Call it only with random_mutex held.
std::mt19937& Source() {
  static std::mt19937 source(1);
  return source;
}
}  // namespace

int SampleRandom() {
  std::lock_guard<std::mutex> lock(random_mutex);
  // The first pair of brackets gets the generator, the second draws from it. The mask clears the
  // top bit, so the int is never negative and `SampleRandom() % n` can be used as an index.
  return int(Source()() & 0x7fffffff);
}

void SeedSampleRandom(unsigned seed) {
  std::lock_guard<std::mutex> lock(random_mutex);
  // Restarts the sequence: the same seed followed by the same order of page calls gives the same
  // draws.
  Source().seed(seed);
}

}  // namespace contests

namespace {

using contests::SampleRandom;

struct SampleEntry {
  const char* student;
  const char* district;
  const char* class_name;
  const char* school;
  const char* grade;
  const char* trainings;
  const char* score;
};
// The leaderboard picks a row with `% 5`, so that number has to change along with the count of
// rows here.
constexpr SampleEntry kEntries[] = {
    {"张小明", "浦东新区", "一班", "实验小学", "五年级", "52", "157"},
    {"李华", "徐汇区", "二班", "育才小学", "三年级", "48", "1496"},
    {"王芳", "静安区", "三班", "明德小学", "五年级", "105", "2210"},
    {"赵磊", "黄浦区", "四班", "启明小学", "四年级", "37", "988"},
    {"陈静", "长宁区", "五班", "阳光小学", "四年级", "66", "1750"},
};
constexpr const char* kDistricts[] = {"浦东新区", "徐汇区", "静安区", "黄浦区", "长宁区"};
constexpr const char* kGrades[] = {"一年级", "二年级", "三年级", "四年级", "五年级", "六年级"};
constexpr const char* kClasses[] = {"一班", "二班", "三班", "四班", "五班", "六班"};

// A filter loop: the name column and "textcolor" on the first row.
template <size_t N>
tmpl::loop FilterRows(const char* const (&names)[N], const char* name_column, const char* colour_column) {
  tmpl::loop rows;
  for (size_t i = 0; i < N; ++i) {
    tmpl::row row;
    row[name_column] = names[i];
    // Only the first name is marked, as the filter's initial choice.
    row[colour_column] = i == 0 ? "textcolor" : "";
    rows.push_back(std::move(row));
  }
  return rows;
}

// Starts with a slash because it is put straight after the host name; the video path below has
// none and goes straight after the base URL.
constexpr char kPromotionPath[] = "/res/154831963712169/index.html?tdsourcetag=s_pcqq_aiomsg";
constexpr char kSampleVideoPath[] = "a26cc083-ee34-4eef-81a3-68eb006828b0@3337434@0@a26cc083-ee34-4eef-81a3-68eb006828b0@654@user@example.com4";
constexpr char kSampleRecording[] =
    "http://webapps/film_wav_dl/10c291c0-47fa-4e76-baff-b0606a1d4979@126553@0@10c291c0-47fa-4e76-baff-b0606a1d4979@0@"
    "user@example.com3";

}  // namespace

std::string MainKydsLeaderBoardListPage::Render(const std::string&) {
  tmpl::html_template page(template_path);
  // Drawn before the rows, with the joined flag drawn after them. Moving a draw would change what
  // a given seed shows.
  const bool multischool = SampleRandom() % 2 == 1;
  page["LB_IS_MULTISCHOOL"] << multischool;
  tmpl::loop rows;
  for (int n = 1; n <= 180; ++n) {
    tmpl::row row;
    // Pads to two digits: 7 becomes "07", while 10 and 100 stay as they are.
    row["LB_ID"] = (n < 10 ? "0" : "") + std::to_string(n);
    row["LB_TEXTCOLOR"] = n == 2 ? "leaderborad_text_color" : "";
    const SampleEntry& e = kEntries[SampleRandom() % 5];
    row["LB_STUDENTNAME"] = e.student;
    // A row fills just one of the two columns: the district for several schools, the class for a
    // single one.
    if (multischool)
      row["LB_AREA"] = e.district;
    else
      row["LB_CLASS"] = e.class_name;
    row["LB_SCHOOL"] = e.school;
    row["LB_GRADE"] = e.grade;
    row["LB_TRAINNUM"] = e.trainings;
    row["LB_TRAINSCORE"] = e.score;
    rows.push_back(std::move(row));
  }
  page["LEADERBORAD_INFO"] = std::move(rows);
  page["LEADERBORADAREA_INFO"] = FilterRows(kDistricts, "LB_SELECTAREA", "LB_SELECTAREATEXTCOLOR");
  page["LEADERBORADGRADE_INFO"] = FilterRows(kGrades, "LB_SELECTGRADE", "LB_SELECTGRADETEXTCOLOR");
  page["LEADERBORADCLASS_INFO"] = FilterRows(kClasses, "LB_SELECTCLASS", "LB_SELECTCLASSTEXTCOLOR");
  // When not joined, the user's rank and figures show "/" and the student count is empty. The
  // joined figures 157 and 52 are those of the first sample entry.
  const bool joined = SampleRandom() % 2 == 1;
  page["LB_CURUSERNAME"] << runner::CurUserName();
  page["LB_CURUSERSCHOOLGRADE"] << runner::CurUserClassName();
  page["LB_SHOWSTUNUM"] << (joined ? "500" : "");
  page["LB_RANKING"] << (joined ? "4" : "/");
  page["LB_FRACTION"] << (joined ? "157" : "/");
  page["LB_TRAINNUM"] << (joined ? "52" : "/");
  page["LB_IS_JOINED"] << joined;
  return page.process();
}

std::string MainKydsPromotionListPage::Render(const std::string&) {
  static constexpr const char* kTips[] = {"(未晋级，下次加油哦!)", "(未参赛，下次记得来参加哦!)", "(你已晋级，好棒!)", ""};
  tmpl::html_template page(template_path);
  page["LB_CURUSERNAME"] << runner::CurUserName();
  page["LB_CURUSERSCHOOLGRADE"] << runner::CurUserClassName();
  // The modulus matches the four tips. The last one is empty, so a notice may also come without a
  // tip.
  page["LB_TIP"] << kTips[SampleRandom() % 4];
  page["LB_PROMOTIONURL"] << "https://" + ReadPromotionHostSetting() + kPromotionPath;
  return page.process();
}

std::string MainKydsRecordListPage::Render(const std::string&) {
  struct SubRecord {
    const char* content;
    // Must not be 0, since the score is drawn with `% s.full`.
    int full;
    bool reword;
    bool recording;  // the sample recording instead of the sample video
    int unit_type;
  };
  static constexpr SubRecord kSubs[] = {
      {"听说练习", 30, true, true, 0}, {"卡通配音", 30, false, false, 1}, {"看图说话/模仿朗读", 40, false, false, 2}};
  // Built once, as all twenty rows and their video parts share it.
  const std::string video = ReadOssBaseUrlSetting() + kSampleVideoPath;
  tmpl::html_template page(template_path);
  tmpl::loop rows;
  for (int n = 1; n <= 20; ++n) {
    tmpl::row row;
    row["HW_ID"] = n;
    row["HW_TIME"] = FormatTimestamp14Short(runner::LocalTimeString());
    row["HW_CONTENT"] = "第 " + std::to_string(n) + " 关";
    row["HW_UNIT_TYPE"] = 1;
    row["HW_ZIP_FILE"] = video;
    double sum = 0, full_sum = 0;
    tmpl::loop subs;
    for (const SubRecord& s : kSubs) {
      // Gives 0 to full - 1, so a part never reaches its full mark: at most 29 of 30.
      const double score = SampleRandom() % s.full;
      tmpl::row sub;
      sub["HW_SUB_CONTENT"] = s.content;
      sub["HW_SUB_UNIT_SCORE"] = score;
      sub["HW_SUB_UNIT_ALLSCORE"] = double(s.full);
      // For a full mark of 30, a score of 15 is 50% and still red, 16 is about 53% and yellow, and
      // 25 is about 83% and green.
      sub["HW_SUB_SCORE_TYPE"] = contests::ColourClass(contests::Percent(score, s.full), 50, 80);
      sub["HW_SUB_REWORDTYPE"] = s.reword;
      sub["HW_SUB_UNIT_MP4"] = s.recording ? std::string(kSampleRecording) : video;
      sub["HW_SUB_UNIT_TYPE"] = s.unit_type;
      subs.push_back(std::move(sub));
      // The part scores are added up for the row's own score, and the full marks come to 30 + 30 +
      // 40 = 100.
      sum += score;
      full_sum += s.full;
    }
    row["KYDSRECORD_SUB_INFO"] = std::move(subs);
    row["HW_UNIT_SCORE"] = sum;
    row["HW_UNIT_ALLSCORE"] = full_sum;
    // The whole row uses lower limits than its parts: of 100, a sum of 30 is red, 31 to 50 yellow
    // and 51 green.
    row["HW_SCORE_TYPE"] = contests::ColourClass(contests::Percent(sum, full_sum), 30, 50);
    rows.push_back(std::move(row));
  }
  page["KYDSRECORD_INFO"] = std::move(rows);
  return page.process();
}
