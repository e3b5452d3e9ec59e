// Extra certificate authorities for the WinHTTP backend (Request::caFile).
//
// WinHTTP trusts the system's store only. With an extra CA file the request
// is told to accept an unknown root, and the server's chain is checked here
// instead, before the request is sent: it must verify for the server's name
// and end either in a root the system trusts or in one of the extra CAs.
#pragma once

#include <windows.h>

#include <wincrypt.h>

#include <memory>
#include <string>

#include "base/result.h"

namespace herald::net::winhttp {

class ExtraRoots {
 public:
  // Reads every PEM certificate in `pemFile`; fails when there is none.
  static Result<std::shared_ptr<const ExtraRoots>> Load(const std::string& pemFile);
  ~ExtraRoots();
  ExtraRoots(const ExtraRoots&) = delete;
  ExtraRoots& operator=(const ExtraRoots&) = delete;

  // Whether `cert` (the server's certificate, with its intermediates in its
  // store) is valid for `host` through the system's roots or these.
  bool Trusts(PCCERT_CONTEXT cert, const std::wstring& host) const;

 private:
  explicit ExtraRoots(HCERTSTORE store) : store_(store) {}
  HCERTSTORE store_;
};

}  // namespace herald::net::winhttp
