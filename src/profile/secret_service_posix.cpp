// The Secret Service (org.freedesktop.secrets) through libsecret.
#include <libsecret/secret.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "platform/env.h"
#include "profile/keywrap_posix.h"

namespace herald::profile {
namespace {

using std::chrono::milliseconds;

const SecretSchema* keySchema() {
  static const SecretSchema schema = {
      .name = "org.thegildedherald.ProfileKey",
      .flags = SECRET_SCHEMA_NONE,
      .attributes = {{"store", SECRET_SCHEMA_ATTRIBUTE_STRING},
                     {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
  };
  return &schema;
}

// Cancels `cancellable` when `timeout` passes before the watchdog goes.
class CancelAfter {
 public:
  CancelAfter(GCancellable* cancellable, milliseconds timeout)
      : thread_([this, cancellable, timeout] {
          std::unique_lock lock(mu_);
          if (!cv_.wait_for(lock, timeout, [this] { return done_; })) {
            g_cancellable_cancel(cancellable);
          }
        }) {}
  CancelAfter(const CancelAfter&) = delete;
  CancelAfter& operator=(const CancelAfter&) = delete;
  ~CancelAfter() {
    {
      std::lock_guard lock(mu_);
      done_ = true;
    }
    cv_.notify_one();
    thread_.join();
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  bool done_ = false;
  std::thread thread_;  // last: starts once the members above exist
};

// A cancellable that gives up after a time limit.
class Deadline {
 public:
  explicit Deadline(milliseconds timeout)
      : cancellable_(g_cancellable_new()),
        watchdog_(std::make_unique<CancelAfter>(cancellable_, timeout)) {}
  Deadline(const Deadline&) = delete;
  Deadline& operator=(const Deadline&) = delete;
  ~Deadline() {
    watchdog_.reset();  // the watchdog may use the cancellable until it stops
    g_object_unref(cancellable_);
  }
  GCancellable* Get() const { return cancellable_; }

 private:
  GCancellable* cancellable_;
  std::unique_ptr<CancelAfter> watchdog_;
};

// Whether `err` says the service that libsecret remembers is gone (the
// keyring daemon was restarted, by a new login for instance), so that a
// fresh connection would reach the one that answers now.
bool serviceGone(const GError* err) {
  return err != nullptr && err->domain == G_DBUS_ERROR &&
         (err->code == G_DBUS_ERROR_SERVICE_UNKNOWN ||
          err->code == G_DBUS_ERROR_NAME_HAS_NO_OWNER || err->code == G_DBUS_ERROR_DISCONNECTED);
}

// Runs `call` (which fills its GError) once more on a fresh connection when
// the remembered service is gone.
template <class Call>
auto withFreshService(Call call, GError** err) {
  auto out = call(err);
  if (serviceGone(*err)) {
    g_clear_error(err);
    secret_service_disconnect();
    out = call(err);
  }
  return out;
}

Error unavailable(std::string_view why) {
  return Error::Wrapping("secret service: " + std::string(why), {Error(ErrKeyUnavailable)});
}

// Takes over a GError: its message as an unavailable-service error.
Error unavailable(GError* err) {
  Error out = unavailable(err != nullptr ? err->message : "no answer");
  g_clear_error(&err);
  return out;
}

class LibsecretService : public SecretService {
 public:
  LibsecretService(milliseconds answerTimeout, milliseconds callTimeout)
      : answerTimeout_(answerTimeout), callTimeout_(callTimeout) {}

  Status Store(std::string_view id, std::string_view secret) override {
    HERALD_TRY(ping());
    Deadline deadline(callTimeout_);
    const std::string item(id);
    crypto::SecretString text(secret);
    GError* err = nullptr;
    const gboolean ok = withFreshService(
        [&](GError** e) {
          return secret_password_store_sync(keySchema(), SECRET_COLLECTION_DEFAULT,
                                            "The Gilded Herald profile key", text.c_str(),
                                            deadline.Get(), e, "store", item.c_str(), nullptr);
        },
        &err);
    if (!ok) return unavailable(err);
    return Ok();
  }

  Result<std::optional<crypto::SecretString>> Lookup(std::string_view id) override {
    HERALD_TRY(ping());
    Deadline deadline(callTimeout_);
    const std::string item(id);
    GError* err = nullptr;
    gchar* value = withFreshService(
        [&](GError** e) {
          return secret_password_lookup_sync(keySchema(), deadline.Get(), e, "store", item.c_str(),
                                             nullptr);
        },
        &err);
    if (err != nullptr) return unavailable(err);
    if (value == nullptr) {
      // Nothing comes back from a locked keyring either: the item is only
      // missing when no keyring holds it, locked or not.
      HERALD_ASSIGN_OR_RETURN(const bool locked, lockedItem(item));
      if (locked) return unavailable("the keyring that holds the profile key is locked");
      return std::optional<crypto::SecretString>();
    }
    crypto::SecretString out{std::string_view(value)};
    secret_password_free(value);  // wipes the library's copy
    return std::optional<crypto::SecretString>(std::move(out));
  }

  Status Clear(std::string_view id) override {
    HERALD_TRY(ping());
    Deadline deadline(callTimeout_);
    const std::string item(id);
    GError* err = nullptr;
    withFreshService(
        [&](GError** e) {
          return secret_password_clear_sync(keySchema(), deadline.Get(), e, "store", item.c_str(),
                                            nullptr);
        },
        &err);
    if (err != nullptr) return unavailable(err);
    return Ok();
  }

 private:
  // Whether the service holds an item for `id` in a locked keyring. The
  // search neither unlocks nor prompts.
  Result<bool> lockedItem(const std::string& id) const {
    Deadline deadline(callTimeout_);
    GError* err = nullptr;
    ::SecretService* service = secret_service_get_sync(SECRET_SERVICE_NONE, deadline.Get(), &err);
    if (service == nullptr) return unavailable(err);
    GHashTable* attributes = g_hash_table_new(g_str_hash, g_str_equal);
    g_hash_table_insert(attributes, const_cast<char*>("store"), const_cast<char*>(id.c_str()));
    GList* items = secret_service_search_sync(service, keySchema(), attributes, SECRET_SEARCH_ALL,
                                              deadline.Get(), &err);
    g_hash_table_unref(attributes);
    g_object_unref(service);
    if (err != nullptr) {
      g_list_free_full(items, g_object_unref);
      return unavailable(err);
    }
    bool locked = false;
    for (GList* it = items; it != nullptr; it = it->next) {
      locked = locked || secret_item_get_locked(SECRET_ITEM(it->data));
    }
    g_list_free_full(items, g_object_unref);
    return locked;
  }

  // Whether a Secret Service answers on the session bus. Without a bus
  // address nothing is tried: the library would otherwise try to start one.
  Status ping() const {
    if (platform::Getenv("DBUS_SESSION_BUS_ADDRESS").empty()) return unavailable("no session bus");
    Deadline deadline(answerTimeout_);
    GError* err = nullptr;
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, deadline.Get(), &err);
    if (bus == nullptr) return unavailable(err);
    GVariant* reply = g_dbus_connection_call_sync(
        bus, "org.freedesktop.secrets", "/org/freedesktop/secrets", "org.freedesktop.DBus.Peer",
        "Ping", nullptr, nullptr, G_DBUS_CALL_FLAGS_NONE, static_cast<int>(answerTimeout_.count()),
        deadline.Get(), &err);
    g_object_unref(bus);
    if (reply == nullptr) return unavailable(err);
    g_variant_unref(reply);
    return Ok();
  }

  milliseconds answerTimeout_;
  milliseconds callTimeout_;
};

}  // namespace

std::shared_ptr<SecretService> NewLibsecretService(milliseconds answerTimeout,
                                                   milliseconds callTimeout) {
  return std::make_shared<LibsecretService>(answerTimeout, callTimeout);
}

}  // namespace herald::profile
