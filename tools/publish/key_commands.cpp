// keygen, sign and verify: the release key pair and detached signatures.
#include <ostream>

#include <fmt/format.h>

#include "crypto/base64.h"
#include "platform/atomic_file.h"
#include "platform/file.h"
#include "platform/syserror.h"
#include "publish/commands.h"
#include "publish/key_files.h"
#include "signing/signing.h"

namespace herald::publish {
namespace {

namespace fs = std::filesystem;

// Appends ".sig" to the whole file name, so "app.exe" gives "app.exe.sig" and the extension is not
// replaced.
fs::path signatureOf(const fs::path& file) { return fs::path(file.string() + ".sig"); }

// Both files of a new key pair are created exclusively: an existing key is
// never replaced, since losing a release key strands every installed launcher.
Status refuseExisting(const fs::path& path) {
  // Lstat does not follow links, so a dangling symbolic link at the path also counts as existing.
  auto info = platform::Lstat(path);
  if (info)
    return Error(fmt::format("{} already exists; a key is never overwritten", path.string()));
  // Any failure other than "does not exist", such as a permission error, is passed up instead of
  // being taken as absence.
  if (!platform::IsNotExist(info.error())) return info.error();
  return Ok();
}

}  // namespace

// Both paths are checked before the key is generated, so nothing is written when either file
// exists. WriteNewFile still reports a file that appears between the check and the write.
Status RunKeygen(const Arguments& args, CommandIO& io) {
  const fs::path out = args.operands[0];
  const fs::path pub = out.string() + ".pub";
  HERALD_TRY(refuseExisting(out));
  HERALD_TRY(refuseExisting(pub));
  HERALD_ASSIGN_OR_RETURN(const crypto::Ed25519KeyPair key, crypto::Ed25519Generate());

  // The private key is created owner-only (0600) and the public key readable by all (0644). A
  // false success value means the path was taken by the time of writing.
  auto wrote = platform::WriteNewFile(out, EncodePrivateKeyPEM(key), {}, 0600);
  if (!wrote) return Error::Wrap("write private key", wrote.error());
  if (!*wrote) return Error(fmt::format("{} appeared while the key was made", out.string()));
  auto wrotePub = platform::WriteNewFile(pub, EncodePublicKeyPEM(key.publicKey), {}, 0644);
  // If the public half cannot be written, the private file just made is removed. A failure of that
  // removal is ignored, so the error reported is the original one.
  if (!wrotePub || !*wrotePub) {
    // A private key without its public half is of no use to anyone.
    (void)platform::Remove(out);
    if (!wrotePub) return Error::Wrap("write public key", wrotePub.error());
    return Error(fmt::format("{} appeared while the key was made", pub.string()));
  }
  io.out << fmt::format(
      "wrote {} (the private key: owner-only; keep it offline, whoever holds it can sign "
      "releases)\nwrote {} (the public key)\nrelease public key for HERALD_RELEASE_KEYS:\n{}\n",
      out.string(), pub.string(), crypto::Base64Encode(key.publicKey));
  return Ok();
}

Status RunSign(const Arguments& args, CommandIO& io) {
  const fs::path keyPath = args.operands[0];
  const fs::path file = args.operands[1];
  // ReadKeyFile caps the read at kMaxKeyFileBytes before DecodePrivateKey sees the text.
  HERALD_ASSIGN_OR_RETURN(const std::string keyText, ReadKeyFile(keyPath));
  auto key = DecodePrivateKey(keyText);
  if (!key) return Error::Wrap(keyPath.string(), key.error());
  auto document = platform::ReadFile(file);
  if (!document) return Error::Wrap("cannot read the file to sign", document.error());
  HERALD_ASSIGN_OR_RETURN(const std::string signature, crypto::Ed25519Sign(*key, *document));
  // The signature file is the Base64 text of the raw signature plus one newline. These exact bytes
  // are verified below and then written.
  const std::string sigFile = crypto::Base64Encode(signature) + "\n";
  // The signature is checked the way the launcher checks it before it is
  // published, so a fault here can never ship.
  const std::string keys[] = {key->publicKey};
  HERALD_TRY(signing::VerifyWithKeys(keys, *document, sigFile));
  const fs::path sig = signatureOf(file);
  if (auto wrote = platform::WriteFileAtomic(sig, sigFile, {}, 0644); !wrote) {
    return Error::Wrap("write signature", wrote.error());
  }
  io.out << fmt::format("wrote {}\n", sig.string());
  return Ok();
}

Status RunVerify(const Arguments& args, CommandIO& io) {
  const fs::path keyPath = args.operands[0];
  const fs::path file = args.operands[1];
  HERALD_ASSIGN_OR_RETURN(const std::string keyText, ReadKeyFile(keyPath));
  auto key = DecodePublicKey(keyText);
  if (!key) return Error::Wrap(keyPath.string(), key.error());
  auto document = platform::ReadFile(file);
  if (!document) return Error::Wrap("cannot read the signed file", document.error());
  const fs::path sig = signatureOf(file);
  // The signature file is read with a 64 KiB cap. The signed file itself is read without one here.
  auto sigFile = platform::ReadFileUpTo(sig, 64 * 1024);
  if (!sigFile) return Error::Wrap("cannot read the signature", sigFile.error());
  // A list of one key is passed, so a signature is good only if it matches this key.
  const std::string keys[] = {*key};
  if (auto ok = signing::VerifyWithKeys(keys, *document, *sigFile); !ok) {
    return Error::Wrap(
        fmt::format("{} does not verify {} under this key", sig.string(), file.string()),
        ok.error());
  }
  // The key is printed in its bare Base64 form, which DecodePublicKey also accepts.
  io.out << fmt::format("{}: good signature by {}\n", file.string(), crypto::Base64Encode(*key));
  return Ok();
}

}  // namespace herald::publish
