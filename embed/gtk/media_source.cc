/*
 * Defines a GStreamer bin that wraps souphttpsrc and answers for the registered custom schemes.
 * RegisterMediaSource fills g_config first and registers the element after, because both the
 * protocol list and each new instance read it. GStreamer then hands an address to SchemeSrcSetUri,
 * which rewrites it to the alias form and sets it on the inner element, whose data leaves through
 * the bin's ghost pad.
 */
#include "embed/gtk/media_source.h"

#include <gst/gst.h>

#include "embed/gtk/proxy.h"

namespace embed::gtk {
namespace {

struct Config {
  std::vector<std::string> schemes;
  // Points into the strings of schemes, so schemes must stay unchanged once this is filled.
  std::vector<const char*> protocols;  // null-terminated view of schemes
  std::string proxy, key;
};
Config* g_config = nullptr;

}  // namespace
}  // namespace embed::gtk

G_BEGIN_DECLS
#define EMBED_TYPE_SCHEME_SRC (embed_scheme_src_get_type())
G_DECLARE_FINAL_TYPE(EmbedSchemeSrc, embed_scheme_src, EMBED, SCHEME_SRC, GstBin)
G_END_DECLS

struct _EmbedSchemeSrc {
  GstBin parent;
  GstElement* http;
  GstPad* pad;
  gchar* uri;
};

static void embed_scheme_src_uri_init(gpointer iface, gpointer);

G_DEFINE_TYPE_WITH_CODE(EmbedSchemeSrc, embed_scheme_src, GST_TYPE_BIN,
                        G_IMPLEMENT_INTERFACE(GST_TYPE_URI_HANDLER, embed_scheme_src_uri_init))

static GstStaticPadTemplate kSrcTemplate = GST_STATIC_PAD_TEMPLATE("src", GST_PAD_SRC, GST_PAD_ALWAYS, GST_STATIC_CAPS_ANY);

static GstURIType SchemeSrcUriType(GType) { return GST_URI_SRC; }

static const gchar* const* SchemeSrcProtocols(GType) {
  return embed::gtk::g_config ? embed::gtk::g_config->protocols.data() : nullptr;
}

// The caller owns the copy; before the first address is set this returns null, as g_strdup does
// for null.
static gchar* SchemeSrcGetUri(GstURIHandler* handler) { return g_strdup(EMBED_SCHEME_SRC(handler)->uri); }

// vbxapp://host/path?q -> http://embed-scheme.invalid/vbxapp/host/path?q, fetched through the proxy.
static gboolean SchemeSrcSetUri(GstURIHandler* handler, const gchar* uri, GError** error) {
  auto* self = EMBED_SCHEME_SRC(handler);
  const char* colon = uri ? strstr(uri, "://") : nullptr;
  // The address is refused too when init could make no souphttpsrc, since nothing would fetch it.
  if (!colon || !self->http) {
    g_set_error(error, GST_URI_ERROR, GST_URI_ERROR_BAD_URI, "unsupported address");
    return FALSE;
  }
  std::string alias = std::string("http://") + embed::gtk::kMediaAliasHost + "/" + std::string(uri, colon) + "/" +
                      (colon + 3);
  g_free(self->uri);
  self->uri = g_strdup(uri);
  g_object_set(self->http, "location", alias.c_str(), nullptr);
  return TRUE;
}

static void embed_scheme_src_uri_init(gpointer iface, gpointer) {
  auto* i = static_cast<GstURIHandlerInterface*>(iface);
  i->get_type = SchemeSrcUriType;
  i->get_protocols = SchemeSrcProtocols;
  i->get_uri = SchemeSrcGetUri;
  i->set_uri = SchemeSrcSetUri;
}

static void embed_scheme_src_finalize(GObject* o) {
  g_free(EMBED_SCHEME_SRC(o)->uri);
  // The parent's finalize ends the instance's memory, so the address is freed before it.
  G_OBJECT_CLASS(embed_scheme_src_parent_class)->finalize(o);
}

static void embed_scheme_src_class_init(EmbedSchemeSrcClass* klass) {
  G_OBJECT_CLASS(klass)->finalize = embed_scheme_src_finalize;
  GstElementClass* ec = GST_ELEMENT_CLASS(klass);
  gst_element_class_add_static_pad_template(ec, &kSrcTemplate);
  gst_element_class_set_static_metadata(ec, "Embedded browser scheme source", "Source/Network",
                                        "Reads custom-scheme addresses through the browser", "voxbee");
}

static void embed_scheme_src_init(EmbedSchemeSrc* self) {
  self->uri = nullptr;
  self->http = gst_element_factory_make("souphttpsrc", nullptr);
  // Made without a target, so the element has its source pad even when souphttpsrc is missing.
  self->pad = gst_ghost_pad_new_no_target_from_template("src", gst_static_pad_template_get(&kSrcTemplate));
  gst_element_add_pad(GST_ELEMENT(self), self->pad);
  if (!self->http) return;
  auto* c = embed::gtk::g_config;
  GstStructure* headers = gst_structure_new("headers", embed::gtk::kKeyHeader, G_TYPE_STRING, c->key.c_str(), nullptr);
  // The request goes to the proxy, so the alias host is never looked up; the key travels as a
  // header with it. The property copies the structure, which is therefore freed here.
  g_object_set(self->http, "proxy", c->proxy.c_str(), "extra-headers", headers, nullptr);
  gst_structure_free(headers);
  // The bin takes ownership of the inner element, so finalize frees only the address.
  gst_bin_add(GST_BIN(self), self->http);
  GstPad* target = gst_element_get_static_pad(self->http, "src");
  gst_ghost_pad_set_target(GST_GHOST_PAD(self->pad), target);
  gst_object_unref(target);
}

namespace embed::gtk {

bool RegisterMediaSource(const std::vector<std::string>& schemes, const std::string& proxy, const std::string& key) {
  // Works once per process: g_config is never released, and a second call returns false.
  if (schemes.empty() || proxy.empty() || g_config) return false;
  if (!gst_init_check(nullptr, nullptr, nullptr)) return false;
  g_config = new Config{schemes, {}, proxy, key};
  // Taken from g_config's own copy of the strings, which outlives the caller's vector.
  for (const auto& s : g_config->schemes) g_config->protocols.push_back(s.c_str());
  g_config->protocols.push_back(nullptr);
  // One above primary, so this element is tried before primary-ranked ones for the same scheme.
  return gst_element_register(nullptr, "embedschemesrc", GST_RANK_PRIMARY + 1, EMBED_TYPE_SCHEME_SRC);
}

}  // namespace embed::gtk
