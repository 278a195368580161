/*
 * Finds a recording's entry in a package's "list.xml" by its three-part key and turns the
 * recording into a score text by one of two routes. EvaluateExamPart reads the entry, tries the
 * local engine with a sentence file, and otherwise goes to the scorer library with a dictionary
 * and the reference texts. The library answers in prose, so its total is cut out by a regular
 * expression and scaled to the entry's marks. When neither route applies, the outcome keeps its
 * default "0.0" and the branch kNone.
 */
#include "vbxclient/voxbee/eval/exam_part.h"

#include <cstring>
#include <pugixml.hpp>
#include <regex>
#include <utility>

#include "platform/codepage/codepage.h"
#include "platform/path/path.h"
#include "vbxclient/voxbee/eval/localengine/scoring_lock.h"
#include "vbxclient/voxbee/eval/recording.h"
#include "vbxclient/voxbee/eval/score_rules.h"
#include "vbxclient/voxbee/runner/folders.h"
#include "vbxclient/voxbee/util/file_util.h"
#include "vbxclient/voxbee/util/string_util.h"
#include "vbxclient/voxbee/util/xml_util.h"

namespace eval {

namespace {

std::string Text(const pugi::xml_node& node, const char* child) {
  return codepage::Utf8ToAnsi(node.child(child).text().as_string());
}

// The kinds of exam part: the evaluation type, the library's kind, the pattern its whole
// result text matches (total in group 3) and the total's "out of".
struct ScorerKind {
  const char* evalType;  // null: any other non-empty type
  vbxEvalCOTType kind;
  const wchar_t* pattern;
  double outOf;
};
constexpr ScorerKind kScorerKinds[] = {
    {"PA", VBX_EVAL_COT_PART_A, L"语音语调得分: (.+)信息得分: (.+)总分: (.+)", 20},
    {"PB", VBX_EVAL_COT_PART_B, L"发音: (.+)信息: (.+)总分: (.+)", 2},
    {nullptr, VBX_EVAL_COT_PART_C, L"信息点得分: (.+)综合得分: (.+)总分: (.+)", 24},
};

// The search relies on the table's order: the row with the null type matches anything, so it has
// to stay last. Any text other than "PA" and "PB", even an empty one, gets that row.
const ScorerKind& KindOf(const std::string& evalType) {
  for (const ScorerKind& k : kScorerKinds)
    if (k.evalType == nullptr || evalType == k.evalType) return k;
  return kScorerKinds[2];
}

}  // namespace

ExamEntry ReadExamEntry(const path::FsPath& listXml, const std::string& recKey) {
  ExamEntry entry;
  pugi::xml_document doc;
  if (!LoadXmlFile(listXml, doc)) return entry;
  entry.loaded = true;
  const pugi::xml_node root = doc.child("xml");
  entry.dicUrl = Text(root, "dicUrl");
  entry.datUrl = Text(root, "datUrl");
  for (pugi::xml_node section : root.child("sections").children("section")) {
    const std::string secId = Text(section, "secId");
    for (pugi::xml_node item : section.child("items").children("item")) {
      const std::string itemId = Text(item, "itemId");
      for (pugi::xml_node rec : item.child("mp3Recs").children("mp3Rec")) {
        if (secId + "." + itemId + "." + Text(rec, "recId") != recKey) continue;
        entry.found = true;
        entry.evalType = Text(rec, "evalType");
        entry.item.recScore = ParseDouble(rec.child("recScore").text().get());
        entry.itemScore = ParseDouble(item.child("itemScore").text().get());
        // Marks out of range refuse the entry: nothing is scored against them.
        if (!IsFullMarks(entry.item.recScore) || !IsFullMarks(entry.itemScore)) {
          // A fresh entry drops the type and texts read so far; with found false, EvaluateExamPart
          // stops before either route.
          ExamEntry refused;
          refused.loaded = true;
          return refused;
        }
        for (pugi::xml_node txt : rec.child("evalTxts").children("evalTxt")) {
          entry.texts.push_back(codepage::Utf8ToAnsi(txt.text().as_string()));
          // Only texts with a "senId" add an index, so senIds can be shorter than texts. An empty
          // list rules out the local route in EvaluateExamPart.
          if (pugi::xml_attribute senId = txt.attribute("senId")) entry.item.senIds.push_back(senId.as_int());
        }
        break;
      }
      if (!entry.evalType.empty()) return entry;
    }
    if (!entry.evalType.empty()) return entry;
  }
  return entry;
}

ScorerOutcome ScoreWithScorer(const std::string& evalType, std::vector<short> samples,
                              const std::vector<std::string>& texts, const path::FsPath& dictFile,
                              const path::FsPath& appFolder, double fullMarks) {
  const ScorerKind& kind = KindOf(evalType);
  char result[4096] = {};
  char error[4096] = {};
  // The library takes its paths as GBK text.
  const bool ok = localengine::ScoreExamPart(kind.kind, samples.empty() ? nullptr : samples.data(),
                                             static_cast<int>(samples.size()), 1.0f, texts, path::FromFs(dictFile),
                                             path::FromFs(path::Join(appFolder, "zefhmms.dll")),
                                             path::FromFs(path::Join(appFolder, "coteval")), result, error);
  ScorerOutcome out;
  // Both buffers start zeroed and the length is capped one below their size, so a text that fills
  // a buffer is still cut within it. The error is copied before the first return, so failures
  // carry it too.
  out.error.assign(error, strnlen(error, sizeof error - 1));
  if (!ok || fullMarks <= 0) return out;
  // A true answer whose text does not match (the library caught an exception) is a failure.
  out.scored = ScaleScorerTotal(evalType, std::string(result, strnlen(result, sizeof result - 1)), fullMarks,
                                &out.score);
  return out;
}

// The whole text has to match, and the third group is taken as a share of the kind's "out of". A
// "PA" total of 15 with 10 full marks gives 15 / 20 * 10 = 7.5; a "PB" total of 1.5 with 4 full
// marks gives 1.5 / 2 * 4 = 3. Without a match *score stays as it was.
bool ScaleScorerTotal(const std::string& evalType, const std::string& resultText, double fullMarks, double* score) {
  const ScorerKind& kind = KindOf(evalType);
  const std::regex pattern(AnsiPattern(kind.pattern), std::regex::ECMAScript);
  std::smatch m;
  if (!std::regex_match(resultText, m, pattern)) return false;
  *score = ParseScore(Trim(m[3].str())) / kind.outOf * fullMarks;
  return true;
}

ExamPartOutcome EvaluateExamPart(const path::FsPath& packageFolder, const path::FsPath& recordPath,
                                 const std::string& recKey, bool oneDecimal) {
  ExamPartOutcome out;
  const ExamEntry entry = ReadExamEntry(path::Join(packageFolder, "list.xml"), recKey);
  if (!entry.found) return out;
  out.evalType = entry.evalType;
  // The local route needs a sentence file name, sentence indices and the file itself. If one of
  // them is lacking, the same part goes on to the scorer below instead of ending without a score.
  if ((entry.evalType == "PA" || entry.evalType == "PB") && !entry.datUrl.empty() && !entry.item.senIds.empty()) {
    const path::FsPath sentenceFile = PathInside(packageFolder, entry.datUrl);
    if (!sentenceFile.empty() && FileExists(sentenceFile)) {
      out.scoreText = SpeechEvalPlus(ReadRecording(recordPath), sentenceFile, entry.item, out.error);
      out.branch = ExamPartOutcome::Branch::kLocal;
      out.dataFile = sentenceFile;
      return out;
    }
  }
  if (entry.evalType.empty() || entry.texts.empty() || entry.dicUrl.empty()) return out;
  const path::FsPath appFolder = runner::AppFolder();
  const path::FsPath dictFile = PathInside(packageFolder, entry.dicUrl);
  out.branch = ExamPartOutcome::Branch::kScorer;
  // When PathInside gives no path, only the reported dataFile falls back to the plain join;
  // ScoreWithScorer still gets the empty dictFile.
  out.dataFile = dictFile.empty() ? path::Join(packageFolder, entry.dicUrl) : dictFile;
  out.scorer =
      ScoreWithScorer(entry.evalType, ReadRecording(recordPath), entry.texts, dictFile, appFolder, entry.item.recScore);
  if (out.scorer.scored) {
    out.scoreText = oneDecimal ? OneDecimal(out.scorer.score) : StreamNumber(out.scorer.score);
  } else {
    out.scoreText = "0.0";
    out.error = out.scorer.error;
  }
  return out;
}

}  // namespace eval
