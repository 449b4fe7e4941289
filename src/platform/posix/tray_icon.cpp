// The notification-area icon on Linux: a StatusNotifierItem with its menu exported over D-Bus
// (com.canonical.dbusmenu), made by libayatana-appindicator3 from a GTK 3 menu. GTK runs on the
// thread that calls Run; calls from other threads are posted to its main loop in order. The
// opening of the menu is seen in the desktop's own messages to the exported menu (AboutToShow
// or an "opened" event on the root item), which a filter on the session bus connection reads.
// A build without the library has no icon, and Create says so.
//
// The library and GTK are loaded when the first icon is made, not linked: the console program
// carries the tray too, and loading GTK's hundred libraries at every start would cost each
// command more than most of them take. A machine without the library has no icon either.
#include "platform/tray_icon.h"

#include "platform/process.h"

#ifdef VQ_HAVE_APPINDICATOR
#include <dlfcn.h>
#include <gio/gio.h>
#include <gtk/gtk.h>
#include <libayatana-appindicator/app-indicator.h>

#include <atomic>
#include <mutex>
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

// Every function of the library and of GTK this file calls, looked up once loaded.
#define VQ_TRAY_FUNCTIONS(X)                                                                           \
  X(gtk_init_check) X(gtk_main) X(gtk_main_quit) X(gtk_menu_new) X(gtk_menu_shell_append)             \
  X(gtk_menu_item_new_with_label) X(gtk_menu_item_set_label) X(gtk_check_menu_item_new_with_label)    \
  X(gtk_check_menu_item_set_active) X(gtk_separator_menu_item_new) X(gtk_widget_show)                 \
  X(gtk_widget_set_visible) X(gtk_widget_set_sensitive) X(gtk_widget_set_tooltip_text)                \
  X(app_indicator_new) X(app_indicator_set_menu) X(app_indicator_set_icon_theme_path)                 \
  X(app_indicator_set_icon_full) X(app_indicator_set_status) X(app_indicator_set_title)               \
  X(g_main_context_invoke_full) X(g_object_ref_sink) X(g_object_unref) X(g_signal_connect_data)       \
  X(g_signal_handler_block) X(g_signal_handler_unblock) X(g_strcmp0) X(g_variant_is_of_type)          \
  X(g_variant_get) X(g_variant_get_child) X(g_bus_get_sync) X(g_dbus_connection_add_filter)           \
  X(g_dbus_connection_remove_filter) X(g_dbus_message_get_message_type) X(g_dbus_message_get_interface) \
  X(g_dbus_message_get_member) X(g_dbus_message_get_body)

struct TrayLibrary {
  // Named in parentheses where called, as some of these names are also macros of the headers.
#define VQ_TRAY_POINTER(name) decltype(&::name) name = nullptr;
  VQ_TRAY_FUNCTIONS(VQ_TRAY_POINTER)
#undef VQ_TRAY_POINTER
};

constexpr const char* kTrayLibrary = "libayatana-appindicator3.so.1";

// The library with GTK and GLib behind it, loaded on first use and kept for the process's life.
Result<const TrayLibrary*> loadTrayLibrary() {
  static std::once_flag once;
  static TrayLibrary lib;
  static std::string failure;
  std::call_once(once, [] {
    void* handle = dlopen(kTrayLibrary, RTLD_NOW | RTLD_GLOBAL);
    if (handle == nullptr) {
      const char* why = dlerror();
      failure = why != nullptr ? why : kTrayLibrary;
      return;
    }
#define VQ_TRAY_LOOKUP(name)                                                    \
  lib.name = reinterpret_cast<decltype(&::name)>(dlsym(handle, #name));        \
  if (lib.name == nullptr && failure.empty()) failure = std::string(#name) + " not found";
    VQ_TRAY_FUNCTIONS(VQ_TRAY_LOOKUP)
#undef VQ_TRAY_LOOKUP
  });
  if (!failure.empty()) return Error::New("notification-area icon: cannot load " + failure);
  return &lib;
}

// The loaded library; only reached once loadTrayLibrary succeeded.
const TrayLibrary& gtk() { return **loadTrayLibrary(); }

// GLib's variant type strings are the type itself (what G_VARIANT_TYPE gives without checks).
const GVariantType* variantType(const char* text) { return reinterpret_cast<const GVariantType*>(text); }

// Runs `fn` on the GTK thread: at once when called there, else queued behind earlier calls.
void post(std::function<void()> fn) {
  auto* heap = new std::function<void()>(std::move(fn));
  gtk().g_main_context_invoke_full(
      nullptr, G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        (*static_cast<std::function<void()>*>(data))();
        return G_SOURCE_REMOVE;
      },
      heap, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

// Whether a message to the exported menu tells that the desktop is about to show it.
bool isMenuOpening(GDBusMessage* message) {
  const TrayLibrary& g = gtk();
  if (g.g_dbus_message_get_message_type(message) != G_DBUS_MESSAGE_TYPE_METHOD_CALL) return false;
  const char* iface = g.g_dbus_message_get_interface(message);
  const char* member = g.g_dbus_message_get_member(message);
  GVariant* body = g.g_dbus_message_get_body(message);
  if (iface == nullptr || member == nullptr || body == nullptr ||
      g.g_strcmp0(iface, "com.canonical.dbusmenu") != 0) {
    return false;
  }
  if (g.g_strcmp0(member, "AboutToShow") == 0 && g.g_variant_is_of_type(body, variantType("(i)"))) {
    gint32 id = 0;
    g.g_variant_get(body, "(i)", &id);
    return id == 0;
  }
  if (g.g_strcmp0(member, "Event") == 0 && g.g_variant_is_of_type(body, variantType("(isvu)"))) {
    gint32 id = 0;
    const char* event = nullptr;
    g.g_variant_get_child(body, 0, "i", &id);
    g.g_variant_get_child(body, 1, "&s", &event);
    return id == 0 && g.g_strcmp0(event, "opened") == 0;
  }
  return false;
}

class GtkTrayIcon final : public TrayIcon {
 public:
  GtkTrayIcon() {
    const TrayLibrary& g = gtk();
    menu_ = reinterpret_cast<GtkMenu*>(g.gtk_menu_new());
    (g.g_object_ref_sink)(menu_);
    indicator_ = g.app_indicator_new("tomekeep", "", APP_INDICATOR_CATEGORY_APPLICATION_STATUS);
    g.app_indicator_set_menu(indicator_, menu_);
    if (GDBusConnection* bus = g.g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr)) {
      bus_ = bus;
      filter_ = g.g_dbus_connection_add_filter(bus_, &GtkTrayIcon::filter, this, nullptr);
    }
  }

  ~GtkTrayIcon() override {
    const TrayLibrary& g = gtk();
    if (bus_ != nullptr) {
      g.g_dbus_connection_remove_filter(bus_, filter_);
      g.g_object_unref(bus_);
    }
    g.g_object_unref(indicator_);
    g.g_object_unref(menu_);
  }

  void SetIcon(const TrayImage& image) override {
    post([this, name = image.name, png = std::string(image.png)] {
      const std::string dir = iconDir();
      if (!written_.contains(name)) {
        (void)FileSystem::Default().MkdirAll(dir, 0700);
        (void)FileSystem::Default().WriteFile(filepath::Join(dir, name + ".png"), png, 0600);
        written_.insert(name);
      }
      gtk().app_indicator_set_icon_theme_path(indicator_, dir.c_str());
      gtk().app_indicator_set_icon_full(indicator_, name.c_str(), "Tomekeep");
      gtk().app_indicator_set_status(indicator_, APP_INDICATOR_STATUS_ACTIVE);
    });
  }

  void SetTooltip(const std::string& text) override {
    post([this, text] { gtk().app_indicator_set_title(indicator_, text.c_str()); });
  }

  ItemID AddItem(const std::string& title, const std::string& tooltip, ItemKind kind) override {
    const ItemID id = next_++;
    post([this, id, title, tooltip, kind] {
      const TrayLibrary& g = gtk();
      const bool check = kind == ItemKind::kCheck;
      GtkWidget* w = check ? g.gtk_check_menu_item_new_with_label(title.c_str())
                           : g.gtk_menu_item_new_with_label(title.c_str());
      if (!tooltip.empty()) g.gtk_widget_set_tooltip_text(w, tooltip.c_str());
      auto* ref = new Ref{this, id};
      const gulong handler = g.g_signal_connect_data(
          w, "activate", G_CALLBACK(&GtkTrayIcon::activated), ref,
          [](gpointer data, GClosure*) { delete static_cast<Ref*>(data); }, GConnectFlags(0));
      items_.push_back({w, handler, check, false});
      g.gtk_menu_shell_append(reinterpret_cast<GtkMenuShell*>(menu_), w);
      g.gtk_widget_show(w);
    });
    return id;
  }

  void AddSeparator() override {
    post([this] {
      const TrayLibrary& g = gtk();
      GtkWidget* w = g.gtk_separator_menu_item_new();
      g.gtk_menu_shell_append(reinterpret_cast<GtkMenuShell*>(menu_), w);
      g.gtk_widget_show(w);
    });
  }

  void SetTitle(ItemID item, const std::string& title) override {
    onItem(item, [title](Item& it) {
      gtk().gtk_menu_item_set_label(reinterpret_cast<GtkMenuItem*>(it.widget), title.c_str());
    });
  }
  void SetVisible(ItemID item, bool visible) override {
    onItem(item, [visible](Item& it) { gtk().gtk_widget_set_visible(it.widget, visible); });
  }
  void SetEnabled(ItemID item, bool enabled) override {
    onItem(item, [enabled](Item& it) { gtk().gtk_widget_set_sensitive(it.widget, enabled); });
  }
  void SetChecked(ItemID item, bool checked) override {
    onItem(item, [checked](Item& it) {
      it.checked = checked;
      if (it.checkable) setActiveQuietly(it);
    });
  }

  void OnClick(std::function<void(ItemID)> fn) override { callbacks_.SetClick(std::move(fn)); }
  void OnMenuOpen(std::function<void()> fn) override { callbacks_.SetOpen(std::move(fn)); }

  Error Run(std::function<void()> ready) override {
    if (quit_) return Error();
    running_ = true;
    post(std::move(ready));
    gtk().gtk_main();
    running_ = false;
    return Error();
  }

  void Quit() override {
    quit_ = true;
    post([this] {
      if (running_) gtk().gtk_main_quit();
    });
  }

 private:
  struct Item {
    GtkWidget* widget;
    gulong handler;
    bool checkable;  // a check item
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
    const TrayLibrary& g = gtk();
    g.g_signal_handler_block(it.widget, it.handler);
    g.gtk_check_menu_item_set_active(reinterpret_cast<GtkCheckMenuItem*>(it.widget), it.checked);
    g.g_signal_handler_unblock(it.widget, it.handler);
  }

  static void activated(GtkMenuItem*, gpointer data) {
    auto* ref = static_cast<Ref*>(data);
    GtkTrayIcon* self = ref->self;
    Item& it = self->items_[ref->id];
    // A check item shows what the caller decides, not what the click toggled.
    if (it.checkable) setActiveQuietly(it);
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
  VQ_ASSIGN_OR_RETURN(const TrayLibrary* g, loadTrayLibrary());
  if (!g->gtk_init_check(nullptr, nullptr)) {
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
