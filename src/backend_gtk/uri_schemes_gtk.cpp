// Custom URL schemes: registered on the default web context, their requests handed to the
// framework and answered on the main thread.

#include <libsoup/soup.h>

#include <string>
#include <thread>
#include <vector>

#include "backend_gtk/glib_error.h"
#include "backend_gtk/internal.h"
#include "backend_gtk/quirks.h"
#include "framework/detail/guard.h"

namespace framework::backend_gtk {
namespace {

// User data for one registered scheme, handed to WebKit with free_scheme_data as its destroy
// function.
struct SchemeData {
  Backend* backend;
  std::string scheme;
};

void free_scheme_data(gpointer data) noexcept {
  delete static_cast<SchemeData*>(data);
}

// Reads the whole body synchronously, 16 KiB at a time. A null stream gives an empty body. End of
// stream and a read error both return n <= 0, so a failing read keeps the bytes read before it.
std::vector<std::uint8_t> read_body(GInputStream* stream) {
  std::vector<std::uint8_t> body;
  if (stream == nullptr) return body;
  std::uint8_t chunk[16384];
  for (;;) {
    const gssize n = g_input_stream_read(stream, chunk, sizeof chunk, nullptr, nullptr);
    if (n <= 0) break;
    body.insert(body.end(), chunk, chunk + n);
  }
  return body;
}

// Completes a request from the framework's answer. An error answer becomes a G_IO_ERROR_FAILED
// carrying its message. Otherwise the body is served from a memory stream of known length, with
// the answer's status and headers.
void finish_scheme_request(WebKitURISchemeRequest* request, UriAnswer answer) {
  if (!answer) {
    GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_FAILED, answer.error().c_str());
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    return;
  }
  UriResponse& response = *answer;
  const auto size = static_cast<gint64>(response.body.size());
  GBytes* bytes = g_bytes_new(response.body.data(), response.body.size());
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  // The memory stream holds its own reference to the bytes, so this one is released.
  g_bytes_unref(bytes);
  WebKitURISchemeResponse* scheme_response = webkit_uri_scheme_response_new(stream, size);
  g_object_unref(stream);
  webkit_uri_scheme_response_set_status(scheme_response, response.status, nullptr);
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  for (const auto& [name, value] : response.headers) {
    // Content-Type, matched without regard to case, also sets the response's content type, and it
    // is still appended with the other headers.
    if (g_ascii_strcasecmp(name.c_str(), "Content-Type") == 0) {
      webkit_uri_scheme_response_set_content_type(scheme_response, value.c_str());
    }
    soup_message_headers_append(headers, name.c_str(), value.c_str());
  }
  webkit_uri_scheme_response_set_http_headers(scheme_response, headers);
  webkit_uri_scheme_request_finish_with_response(request, scheme_response);
  g_object_unref(scheme_response);
}

// A reference on a scheme request, made on the main thread. The framework finishes requests on
// the main thread, but a reply it could no longer post there (the loop has ended) is dropped on
// the thread that gave it; that last reference is released as quirks::release_on_main says.
class SchemeRequestRef {
 public:
  // Must be built on the main thread: the thread that builds it is recorded as the one where the
  // reference is released.
  explicit SchemeRequestRef(WebKitURISchemeRequest* request)
      : request_(WEBKIT_URI_SCHEME_REQUEST(g_object_ref(request))),
        main_thread_(std::this_thread::get_id()) {}
  // The source is left null, so only one of the two objects releases the reference.
  SchemeRequestRef(SchemeRequestRef&& other) noexcept
      : request_(std::exchange(other.request_, nullptr)), main_thread_(other.main_thread_) {}
  SchemeRequestRef(const SchemeRequestRef&) = delete;
  SchemeRequestRef& operator=(const SchemeRequestRef&) = delete;
  SchemeRequestRef& operator=(SchemeRequestRef&&) = delete;
  ~SchemeRequestRef() {
    if (request_ == nullptr) return;
    quirks::release_on_main(request_, main_thread_);
  }

  WebKitURISchemeRequest* get() const { return request_; }

 private:
  WebKitURISchemeRequest* request_;
  std::thread::id main_thread_;
};

// Turns a WebKit scheme request into a UriRequest. The method is GET when WebKit gives none. The
// body stream is read in full and then released.
void on_scheme_request(WebKitURISchemeRequest* request, gpointer data) noexcept {
  detail::guarded([&] {
    auto* scheme = static_cast<SchemeData*>(data);
    UriRequest incoming;
    const char* method = webkit_uri_scheme_request_get_http_method(request);
    incoming.method = method != nullptr ? method : "GET";
    incoming.url = webkit_uri_scheme_request_get_uri(request);
    if (SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request);
        headers != nullptr) {
      soup_message_headers_foreach(
          headers,
          [](const char* name, const char* value, gpointer into) {
            static_cast<HttpHeaders*>(into)->emplace_back(name, value);
          },
          &incoming.headers);
    }
    GInputStream* body = webkit_uri_scheme_request_get_http_body(request);
    incoming.body = read_body(body);
    if (body != nullptr) g_object_unref(body);

    // The window id comes from the qdata make_webview stores on each view; it stays 0 when the
    // request has no view.
    WindowId window = 0;
    if (WebKitWebView* view = webkit_uri_scheme_request_get_web_view(request); view != nullptr) {
      window = static_cast<WindowId>(
          reinterpret_cast<std::uintptr_t>(g_object_get_qdata(G_OBJECT(view), window_id_quark())));
    }
    // The reply callback owns a reference to the request, which keeps the request valid until the
    // framework answers, possibly later.
    scheme->backend->events().uri_scheme_request(
        window, scheme->scheme, std::move(incoming),
        [held = SchemeRequestRef(request)](UriAnswer answer) {
          finish_scheme_request(held.get(), std::move(answer));
        });
  });
}

}  // namespace

// Registers each configured scheme on the default web context, each with its own SchemeData naming
// this backend and the scheme.
void Backend::register_uri_schemes() {
  WebKitWebContext* context = webkit_web_context_get_default();
  for (const std::string& scheme : config_.uri_schemes) {
    webkit_web_context_register_uri_scheme(context, scheme.c_str(), on_scheme_request,
                                           new SchemeData{this, scheme}, free_scheme_data);
  }
}

}  // namespace framework::backend_gtk
