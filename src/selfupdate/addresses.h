// The addresses of self-update: the metadata document, the pinned release
// location of the program, and the development loopback mode that lets a
// local server stand in for the patch host.
#pragma once

#include <string>
#include <string_view>

#include "base/url.h"
#include "selfupdate/release_layout.h"

namespace herald::selfupdate {

// Set to a metadata address to use instead of the configured one (an https
// address, or an http address on the local machine for development).
inline constexpr const char* kLatestURLVariable = "HERALD_LATEST_URL";

// The configured metadata address: "https://<patch host>" followed by the
// platform's metadata path ("/launcher_latest.json" on Windows).
std::string MetadataURL();
// "https://<patch host>/releases/": every published program lies below it.
std::string PinnedReleasePrefix();

// The pinned program address of a published version text, used as published
// (leading "v" included): "<prefix><version>/TheGildedHerald.exe".
std::string pinnedHTTPSURL(std::string_view version, layout::Target target = layout::ThisTarget());
// The development form: "http://<host:port>/releases/download/<version>/TheGildedHerald.exe".
std::string loopbackHTTPURL(std::string_view loopbackHost, std::string_view version,
                            layout::Target target = layout::ThisTarget());

struct LoopbackMode {
  bool enabled = false;
  std::string host;  // host with port, e.g. "127.0.0.1:8080"
};
// Enabled when HERALD_LATEST_URL, trimmed, is an "http" address whose host
// name passes the loopback-host test.
LoopbackMode devLoopbackMode();

// The address a check fetches: empty when `configured` is blank; else
// HERALD_LATEST_URL when it is set and an allowed address; else `configured`.
std::string effectiveURL(std::string_view configured);

// Whether a download may go to `url`: https to the patch host (with port,
// ignoring case), or http to the loopback host of development loopback mode.
bool allowedDownloadURL(const URL& url);

}  // namespace herald::selfupdate
