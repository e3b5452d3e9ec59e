/*
 * Turns a GTK folder chooser's outcome into a single call of the caller's callback. A heap Pending
 * holds that callback and is shared by the response and destroy handlers. Finish empties the
 * callback before calling it, so whichever signal comes first answers and the later one does
 * nothing. The destroy connection's free function deletes the Pending.
 */
#include "shell/gtk/folder_chooser.h"

namespace herald::shell::gtk {
namespace {

struct Pending {
  std::function<void(std::string)> done;

  void Finish(std::string path) {
    if (!done) return;
    // The callback is moved out before it runs, so a Finish reached from inside fn, for example
    // through the dialog's destroy, finds it empty.
    auto fn = std::move(done);
    done = nullptr;
    fn(std::move(path));
  }
};

void onResponse(GtkDialog* dialog, gint response, gpointer data) {
  auto* pending = static_cast<Pending*>(data);
  std::string path;
  if (response == GTK_RESPONSE_ACCEPT) {
    // A null filename leaves path empty, which the caller sees the same as a cancel.
    if (gchar* name = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog))) {
      path = name;
      g_free(name);
    }
  }
  pending->Finish(std::move(path));
  // Destroying here emits destroy. onDestroy's Finish then does nothing because the answer is
  // already given.
  gtk_widget_destroy(GTK_WIDGET(dialog));
}

void onDestroy(GtkWidget*, gpointer data) { static_cast<Pending*>(data)->Finish(""); }

// This runs when the destroy connection is dropped with the dialog, after onDestroy has had its
// chance to call Finish.
void deletePending(gpointer data, GClosure*) { delete static_cast<Pending*>(data); }

}  // namespace

GtkWidget* OpenFolderChooser(GtkWindow* parent, const std::string& title,
                             std::function<void(std::string)> done) {
  GtkWidget* dialog = gtk_file_chooser_dialog_new(
      title.c_str(), parent, GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, "_Cancel", GTK_RESPONSE_CANCEL,
      "_Select", GTK_RESPONSE_ACCEPT, nullptr);
  gtk_window_set_modal(GTK_WINDOW(dialog), TRUE);
  // If the parent closes, the dialog is destroyed with it and the callback gets "".
  gtk_window_set_destroy_with_parent(GTK_WINDOW(dialog), TRUE);
  // Only local folders can be chosen, so an accepted choice has a file path.
  gtk_file_chooser_set_local_only(GTK_FILE_CHOOSER(dialog), TRUE);
  auto* pending = new Pending{std::move(done)};
  g_signal_connect(dialog, "response", G_CALLBACK(onResponse), pending);
  // The destroy handler owns the state: it is the last signal the dialog sends.
  g_signal_connect_data(dialog, "destroy", G_CALLBACK(onDestroy), pending, deletePending,
                        GConnectFlags(0));
  gtk_widget_show(dialog);
  return dialog;
}

}  // namespace herald::shell::gtk
