// Messages of the dubbing catalog modules (cartoon albums, one album's cartoons, the film-track
// catalog, the user's published dubbings) and the listening-speaking paper lists that the
// film-track module also serves. The paged lists count pages from 1.
#include <string>

#include "vbxclient/voxbee/bindings/binding_modules.h"
#include "vbxclient/voxbee/bindings/binding_pages.h"
#include "vbxclient/voxbee/runner/vbx_runner.h"
#include "vbxclient/voxbee/web/httpclient_cartoon.h"
#include "vbxclient/voxbee/web/httpclient_listenSpeakExam.h"

namespace {

using bindings::Args;
using bindings::kBool;
using bindings::Row;
using embed::ListValue;

// Pages from 1 through new requests of `Request`: `set` gives one its parameters (session key,
// time, page), `save` stores its page. True when every page was stored.
template <class Request, class Set, class Save>
bool SyncFromPageOne(VbxRunner& runner, Set&& set, Save&& save) {
  const std::string key = bindings::SessionKey(runner);
  return bindings::SyncPages(1, [&](int page, bool first) {
    Request request(runner.GetServerUrl());
    set(request, key, VbxRunner::GetLocalTimeString(), std::to_string(page));
    return bindings::FetchPage(request, first, [&](Request& r) { return save(r, first); });
  });
}

// The film-track catalog with the filter texts (all empty: the whole catalog); the first page
// empties the table unless filtered. The catalog stamp is kept after a complete sync.
bool SyncFilmTracks(VbxRunner& runner, const std::string& difficulty, const std::string& voiceType,
                    const std::string& filmType, bool filtered) {
  std::string stamp;
  const bool done = SyncFromPageOne<httpclient_getCartoonList>(
      runner,
      [&](httpclient_getCartoonList& r, const std::string& key, const std::string& time, const std::string& page) {
        r.setParams(key, time, page, difficulty, voiceType, filmType);
      },
      [&](httpclient_getCartoonList& r, bool first) {
        if (!(filtered ? r.saveFilteredData() : r.saveData(first))) return false;
        stamp = r.getTimestamp();
        return true;
      });
  if (done) runner.SetFilmTrackCatalogTimeStamp(stamp);
  return done;
}

}  // namespace

namespace binding_cartoonalbum {

namespace {

void SyncCartoonAlbumList(VbxRunner& runner, const Args&, ListValue& reply) {
  reply.SetBool(0, SyncFromPageOne<httpclient_getCartoonAlbumList>(
                       runner,
                       [](httpclient_getCartoonAlbumList& r, const std::string& key, const std::string& time,
                          const std::string& page) { r.setParams(key, time, page); },
                       [](httpclient_getCartoonAlbumList& r, bool first) { return r.saveData(first); }));
}

constexpr dispatch::MessageBinding kMessages[] = {Row<kBool, SyncCartoonAlbumList>("SyncCartoonAlbumList")};

}  // namespace

std::span<const dispatch::MessageBinding> Messages() { return kMessages; }

}  // namespace binding_cartoonalbum

namespace binding_cartoonalbumdetail {

namespace {

// Argument 0 is the album id when it is a text, else the empty text.
void SyncCartoonAlbumListDetail(VbxRunner& runner, const Args& args, ListValue& reply) {
  httpclient_getCartoonListByAlbumId request(runner.GetServerUrl());
  request.setParams(bindings::SessionKey(runner), VbxRunner::GetLocalTimeString(), args.Utf8(0));
  reply.SetBool(0, bindings::Send(request) && request.saveData(true));
}

constexpr dispatch::MessageBinding kMessages[] = {
    Row<kBool, SyncCartoonAlbumListDetail>("SyncCartoonAlbumListDetail")};

}  // namespace

std::span<const dispatch::MessageBinding> Messages() { return kMessages; }

}  // namespace binding_cartoonalbumdetail

namespace binding_filmtrack {

namespace {

void SyncFilmTrackList(VbxRunner& runner, const Args&, ListValue& reply) {
  reply.SetBool(0, SyncFilmTracks(runner, "", "", "", false));
}

// (difficulty, voice type, film type): kept as the runner's filter, also when the sync fails.
void SyncNewFilmTrackList(VbxRunner& runner, const Args& args, ListValue& reply) {
  const std::string difficulty = args.Utf8(0), voiceType = args.Utf8(1), filmType = args.Utf8(2);
  runner.WithSharedCaches([&](VbxRunner::SharedCaches& caches) {
    caches.dubDifficulty = difficulty;
    caches.dubVoiceType = voiceType;
    caches.dubFilmType = filmType;
  });
  reply.SetBool(0, SyncFilmTracks(runner, difficulty, voiceType, filmType, true));
}

void ClearPaperPages(VbxRunner& runner) {
  runner.WithSharedCaches([](VbxRunner::SharedCaches& caches) { caches.paperListPages.clear(); });
}

// The paper pages are emptied first; the category reply is replaced only by a successful one.
void SyncGetCategoryList(VbxRunner& runner, const Args&, ListValue& reply) {
  httpclient_getPaperCategoryList request(runner.GetServerUrl());
  const std::string key = bindings::SessionKey(runner);
  ClearPaperPages(runner);
  request.setParams(key, VbxRunner::GetLocalTimeString());
  if (!bindings::Send(request)) return;
  const std::string text = request.getResponse();
  runner.WithSharedCaches([&](VbxRunner::SharedCaches& caches) { caches.paperCategoryReply = text; });
  reply.SetBool(0, true);
}

// (category id): every page's reply text kept by its number from 1 until one fails. Answers
// false in every case, as the pages expect.
void SyncGetPaperList(VbxRunner& runner, const Args& args, ListValue&) {
  ClearPaperPages(runner);
  httpclient_getPaperList request(runner.GetServerUrl());
  const std::string key = bindings::SessionKey(runner);
  bindings::SyncPages(1, [&](int page, bool first) {
    request.setParams(key, VbxRunner::GetLocalTimeString(), args.Int(0), page);
    return bindings::FetchPage(request, first, [&](httpclient_getPaperList& r) {
      const std::string text = r.getResponse();
      runner.WithSharedCaches([&](VbxRunner::SharedCaches& caches) { caches.paperListPages[page] = text; });
      return true;
    });
  });
}

constexpr dispatch::MessageBinding kMessages[] = {
    Row<kBool, SyncFilmTrackList>("SyncFilmTrackList"),
    Row<kBool, SyncGetCategoryList>("SyncGetCategoryList", dispatch::kNoArguments),
    Row<kBool, SyncGetPaperList>("SyncGetPaperList", "i"),
    Row<kBool, SyncNewFilmTrackList>("SyncNewFilmTrackList", "sss"),
};

}  // namespace

std::span<const dispatch::MessageBinding> Messages() { return kMessages; }

}  // namespace binding_filmtrack

namespace binding_filmmyload {

namespace {

constexpr char kDubResult[] = "sd";

// (result uuid) -> (video address, score) of that one dubbing; "" and 0 otherwise.
void GetMyCartoonDubResult(VbxRunner& runner, const Args& args, ListValue& reply) {
  httpclient_getMyCartoonDubResultList request(runner.GetServerUrl());
  request.setResultParams(bindings::SessionKey(runner), VbxRunner::GetLocalTimeString(), args.Utf8(0));
  if (!bindings::Send(request)) return;
  reply.SetString(0, request.getVideoUrl());
  reply.SetDouble(1, request.getScore());
}

// (filter text, sent as paramData) -> every page stored, the first emptying the table.
void SyncFilmMyLoadList(VbxRunner& runner, const Args& args, ListValue& reply) {
  const std::string paramData = args.Utf8(0);
  reply.SetBool(0, SyncFromPageOne<httpclient_getMyCartoonDubResultList>(
                       runner,
                       [&](httpclient_getMyCartoonDubResultList& r, const std::string& key, const std::string& time,
                           const std::string& page) { r.setListParams(key, time, page, paramData); },
                       [](httpclient_getMyCartoonDubResultList& r, bool first) { return r.saveData(first); }));
}

constexpr dispatch::MessageBinding kMessages[] = {
    Row<kDubResult, GetMyCartoonDubResult>("GetMyCartoonDubResult", "s"),
    Row<kBool, SyncFilmMyLoadList>("SyncFilmMyLoadList", "s"),
};

}  // namespace

std::span<const dispatch::MessageBinding> Messages() { return kMessages; }

}  // namespace binding_filmmyload
