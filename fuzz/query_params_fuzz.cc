// The page-query parameter readers: a parameter text read member by member with every type test,
// and read as the members of every row of the row queries, checked and unchecked.
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>
#include <vector>

#include "vbxclient/voxbee/dispatch/query_params.h"
#include "vbxclient/voxbee/dispatch/query_rows.h"

namespace {

// The entry point parses the input once and stops if Parse refuses it; the parameters then pass
// through two readers. ReadEveryMember takes its names from the document itself and tries each
// typed getter on each name, so getters also meet values of other types. ReadRows hands the same
// text to the row queries. Values read are dropped, not compared, so a fault shows only as a
// crash, a hang or a sanitizer report.
void ReadEveryMember(const query::Params& params) {
  const rapidjson::Value& root = params.document();
  std::vector<std::string> names;
  for (auto it = root.MemberBegin(); it != root.MemberEnd(); ++it) names.emplace_back(it->name.GetString());
  // Unless the input has a member of this name, it takes the getters down their absent-member
  // path, even for an empty object.
  names.emplace_back("missing");
  for (const std::string& name : names) {
    const char* n = name.c_str();
    int i;
    double d;
    bool b;
    std::string s;
    params.GetInt(n, i);
    params.GetNumber(n, d);
    params.GetString(n, s);
    params.GetBool(n, b);
    params.HasArray(n);
    params.HasObject(n);
    params.CompactAnsi(n);
    if (const rapidjson::Value* v = params.Find(n)) {
      query::MemberOf(*v, "a");
      if (v->IsArray()) {
        for (const auto& e : v->GetArray()) {
          if (!e.IsObject()) continue;
          query::ElementText(e, "a");
          query::ElementUtf8(e, "a");
          query::ElementNumber(e, "a");
        }
      }
    }
  }
}

void ReadRows(const query::Params& params, const std::string& text, std::span<const query::Row> rows) {
  for (const query::Row& row : rows) {
    for (bool checked : {true, false}) {
      // A new Args for each row and mode, so no state of an earlier read carries over.
      query::Args args;
      args.SetParameters(text);
      if (!args.Read(params, row.members, checked)) continue;
      for (size_t i = 0; i < row.members.size(); ++i) {
        // Each index is read as every type, whatever the row declares for it.
        args.Int(i);
        args.Number(i);
        args.Text(i);
        args.Bool(i);
        args.Has(i);
        for (const auto& e : args.Elements(i)) query::ElementText(e, "id");
      }
      args.ParametersAnsi();
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  query::Params params;
  if (!params.Parse(text)) return 0;
  ReadEveryMember(params);
  for (auto rows : {query::TrackRows(), query::SheetRows(), query::PaperRows(), query::DubbingRows()}) {
    ReadRows(params, text, rows);
  }
  // The input gets here only if Parse accepted it; the fixed text makes sure digits are read as
  // well.
  for (const std::string& n : {std::string("12"), text}) query::LeadingInt(n);
  return 0;
}
