// `herald-publish serve DIR [--port N]`: the release server in the
// foreground, one log line per request, until Ctrl+C or SIGTERM.
#include <memory>
#include <ostream>

#include <fmt/format.h>

#include "base/strings.h"
#include "platform/file.h"
#include "platform/syserror.h"
#include "platform/termination.h"
#include "publish/commands.h"
#include "publish/static_server.h"

namespace herald::publish {
namespace {

constexpr int kDefaultPort = 8080;

Result<std::filesystem::path> servedFolder(const std::string& dir) {
  auto root = platform::CanonicalFolder(PathFromText(dir));
  if (root) return root;
  if (Is(root.error(), platform::ErrNotAFolder)) {
    return Error(fmt::format("{} is not a folder", dir));
  }
  if (platform::IsNotExist(root.error())) return Error(fmt::format("{} does not exist", dir));
  return Error::Wrap(fmt::format("cannot read {}", dir), root.error());
}

}  // namespace

Status RunServe(const Arguments& args, CommandIO& io) {
  if (args.operands.size() != 1) return Error("expected one folder to serve");
  int port = kDefaultPort;
  if (const auto text = args.Option("port")) {
    HERALD_ASSIGN_OR_RETURN(port, ParsePort(*text));
  }
  HERALD_ASSIGN_OR_RETURN(const std::filesystem::path root, servedFolder(args.operands[0]));
  HERALD_ASSIGN_OR_RETURN(std::shared_ptr<StaticServer> server,
                          StaticServer::Listen(root, port, [&io](std::string_view line) {
                            io.out << line << '\n';
                            io.out.flush();
                          }));
  // A request to end that comes after serving ended finds no server.
  platform::OnTerminationRequest([weak = std::weak_ptr<StaticServer>(server)] {
    if (auto alive = weak.lock()) alive->Stop();
  });
  io.out << fmt::format("serving {} on http://127.0.0.1:{}/", PathText(root), server->Port())
         << std::endl;
  server->Serve();
  return Ok();
}

}  // namespace herald::publish
