// The notification-area icon on Linux: a StatusNotifierItem with its menu exported over D-Bus
// (com.canonical.dbusmenu), made by libayatana-appindicator3 from a GTK 3 menu. GTK runs on the
// thread that calls Run; calls from other threads are posted to its main loop in order. The
// opening of the menu is seen in the desktop's own messages to the exported menu (AboutToShow
// or an "opened" event on the root item), which a filter on the session bus connection reads.
// A build without the library has no icon, and Create says so.
#include "platform/tray_icon.h"

#include "platform/process.h"

#ifdef VQ_HAVE_APPINDICATOR
#include <gio/gio.h>
#include <gtk/gtk.h>
#include <libayatana-appindicator/app-indicator.h>

#include <atomic>
#include <set>
#include <vector>

#include "platform/env.h"
#include "platform/fs.h"
#include "platform/path.h"
#endif

namespace vq::platform {

#ifndef VQ_HAVE_APPINDICATOR

Result<std::unique_ptr<TrayIcon>> TrayIcon::Create() {
  return Error::New("notification-area icon: not supported by this build (no libayatana-appindicator3)");
}

#else

namespace {

// Runs `fn` on the GTK thread: at once when called there, else queued behind earlier calls.
void post(std::function<void()> fn) {
  auto* heap = new std::function<void()>(std::move(fn));
  g_main_context_invoke_full(
      nullptr, G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        (*static_cast<std::function<void()>*>(data))();
        return G_SOURCE_REMOVE;
      },
      heap, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

// Whether a message to the exported menu tells that the desktop is about to show it.
bool isMenuOpening(GDBusMessage* message) {
  if (g_dbus_message_get_message_type(message) != G_DBUS_MESSAGE_TYPE_METHOD_CALL) return false;
  const char* iface = g_dbus_message_get_interface(message);
  const char* member = g_dbus_message_get_member(message);
  GVariant* body = g_dbus_message_get_body(message);
  if (iface == nullptr || member == nullptr || body == nullptr ||
      g_strcmp0(iface, "com.canonical.dbusmenu") != 0) {
    return false;
  }
  if (g_strcmp0(member, "AboutToShow") == 0 && g_variant_is_of_type(body, G_VARIANT_TYPE("(i)"))) {
    gint32 id = 0;
    g_variant_get(body, "(i)", &id);
    return id == 0;
  }
  if (g_strcmp0(member, "Event") == 0 && g_variant_is_of_type(body, G_VARIANT_TYPE("(isvu)"))) {
    gint32 id = 0;
    const char* event = nullptr;
    g_variant_get_child(body, 0, "i", &id);
    g_variant_get_child(body, 1, "&s", &event);
    return id == 0 && g_strcmp0(event, "opened") == 0;
  }
  return false;
}

class GtkTrayIcon final : public TrayIcon {
 public:
  GtkTrayIcon() {
    menu_ = GTK_MENU(gtk_menu_new());
    g_object_ref_sink(menu_);
    indicator_ = app_indicator_new("tomekeep", "", APP_INDICATOR_CATEGORY_APPLICATION_STATUS);
    app_indicator_set_menu(indicator_, menu_);
    if (GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr)) {
      bus_ = bus;
      filter_ = g_dbus_connection_add_filter(bus_, &GtkTrayIcon::filter, this, nullptr);
    }
  }

  ~GtkTrayIcon() override {
    if (bus_ != nullptr) {
      g_dbus_connection_remove_filter(bus_, filter_);
      g_object_unref(bus_);
    }
    g_object_unref(indicator_);
    g_object_unref(menu_);
  }

  void SetIcon(const TrayImage& image) override {
    post([this, name = image.name, png = std::string(image.png)] {
      const std::string dir = iconDir();
      if (!written_.contains(name)) {
        (void)FileSystem::Default().MkdirAll(dir, 0700);
        (void)FileSystem::Default().WriteFile(filepath::Join(dir, name + ".png"), png, 0600);
        written_.insert(name);
      }
      app_indicator_set_icon_theme_path(indicator_, dir.c_str());
      app_indicator_set_icon_full(indicator_, name.c_str(), "Tomekeep");
      app_indicator_set_status(indicator_, APP_INDICATOR_STATUS_ACTIVE);
    });
  }

  void SetTooltip(const std::string& text) override {
    post([this, text] { app_indicator_set_title(indicator_, text.c_str()); });
  }

  ItemID AddItem(const std::string& title, const std::string& tooltip, ItemKind kind) override {
    const ItemID id = next_++;
    post([this, id, title, tooltip, kind] {
      GtkWidget* w = kind == ItemKind::kCheck ? gtk_check_menu_item_new_with_label(title.c_str())
                                              : gtk_menu_item_new_with_label(title.c_str());
      if (!tooltip.empty()) gtk_widget_set_tooltip_text(w, tooltip.c_str());
      auto* ref = new Ref{this, id};
      const gulong handler = g_signal_connect_data(
          w, "activate", G_CALLBACK(&GtkTrayIcon::activated), ref,
          [](gpointer data, GClosure*) { delete static_cast<Ref*>(data); }, GConnectFlags(0));
      items_.push_back({w, handler, false});
      gtk_menu_shell_append(GTK_MENU_SHELL(menu_), w);
      gtk_widget_show(w);
    });
    return id;
  }

  void AddSeparator() override {
    post([this] {
      GtkWidget* w = gtk_separator_menu_item_new();
      gtk_menu_shell_append(GTK_MENU_SHELL(menu_), w);
      gtk_widget_show(w);
    });
  }

  void SetTitle(ItemID item, const std::string& title) override {
    onItem(item, [title](Item& it) { gtk_menu_item_set_label(GTK_MENU_ITEM(it.widget), title.c_str()); });
  }
  void SetVisible(ItemID item, bool visible) override {
    onItem(item, [visible](Item& it) { gtk_widget_set_visible(it.widget, visible); });
  }
  void SetEnabled(ItemID item, bool enabled) override {
    onItem(item, [enabled](Item& it) { gtk_widget_set_sensitive(it.widget, enabled); });
  }
  void SetChecked(ItemID item, bool checked) override {
    onItem(item, [checked](Item& it) {
      it.checked = checked;
      if (GTK_IS_CHECK_MENU_ITEM(it.widget)) setActiveQuietly(it);
    });
  }

  void OnClick(std::function<void(ItemID)> fn) override { callbacks_.SetClick(std::move(fn)); }
  void OnMenuOpen(std::function<void()> fn) override { callbacks_.SetOpen(std::move(fn)); }

  Error Run(std::function<void()> ready) override {
    if (quit_) return Error();
    running_ = true;
    post(std::move(ready));
    gtk_main();
    running_ = false;
    return Error();
  }

  void Quit() override {
    quit_ = true;
    post([this] {
      if (running_) gtk_main_quit();
    });
  }

 private:
  struct Item {
    GtkWidget* widget;
    gulong handler;
    bool checked;  // what the caller set; GTK's own toggling on a click is undone
  };
  struct Ref {
    GtkTrayIcon* self;
    ItemID id;
  };

  void onItem(ItemID id, std::function<void(Item&)> fn) {
    post([this, id, fn = std::move(fn)] {
      if (id >= 0 && static_cast<size_t>(id) < items_.size()) fn(items_[id]);
    });
  }

  static void setActiveQuietly(Item& it) {
    g_signal_handler_block(it.widget, it.handler);
    gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(it.widget), it.checked);
    g_signal_handler_unblock(it.widget, it.handler);
  }

  static void activated(GtkMenuItem*, gpointer data) {
    auto* ref = static_cast<Ref*>(data);
    GtkTrayIcon* self = ref->self;
    Item& it = self->items_[ref->id];
    // A check item shows what the caller decides, not what the click toggled.
    if (GTK_IS_CHECK_MENU_ITEM(it.widget)) setActiveQuietly(it);
    self->callbacks_.Clicked(ref->id);
  }

  // Runs on the connection's worker thread for every incoming message; lets them all through.
  static GDBusMessage* filter(GDBusConnection*, GDBusMessage* message, gboolean incoming, gpointer data) {
    if (incoming && isMenuOpening(message)) static_cast<GtkTrayIcon*>(data)->callbacks_.Opened();
    return message;
  }

  // The icon images are read from files: a folder of this user's runtime folder.
  static std::string iconDir() {
    if (auto runtime = GetEnv("XDG_RUNTIME_DIR"); runtime && !runtime->empty()) {
      return filepath::Join(*runtime, "tomekeep-icons");
    }
    return filepath::Join(TempDir(), "tomekeep-icons-" + std::to_string(ProcessId()));
  }

  GtkMenu* menu_ = nullptr;
  AppIndicator* indicator_ = nullptr;
  GDBusConnection* bus_ = nullptr;
  guint filter_ = 0;
  std::vector<Item> items_;        // GTK thread only
  std::set<std::string> written_;  // GTK thread only
  std::atomic<ItemID> next_{0};
  std::atomic<bool> quit_{false};
  std::atomic<bool> running_{false};
  TrayCallbacks callbacks_;
};

}  // namespace

Result<std::unique_ptr<TrayIcon>> TrayIcon::Create() {
  if (!gtk_init_check(nullptr, nullptr)) {
    return Error::New("notification-area icon: cannot open the display");
  }
  return std::unique_ptr<TrayIcon>(std::make_unique<GtkTrayIcon>());
}

#endif

bool TaskbarIsLight() {
  // GNOME's (and the desktop portal's) preference: only an explicit light preference counts.
  ProcessSpec spec;
  spec.argv = {"gsettings", "get", "org.gnome.desktop.interface", "color-scheme"};
  spec.stdin_mode = Stdio::kNull;
  Result<ProcessResult> r = RunProcess(spec, {}, std::chrono::seconds(2));
  return r.ok() && r->exit_code == 0 && r->out.find("prefer-light") != std::string::npos;
}

}  // namespace vq::platform
