// The Linux tray for real: the built tomekeep on a private D-Bus session and an X server of its
// own, against a real tomekeep-server. This test is the desktop's tray host: it owns the
// StatusNotifierWatcher name, takes the item's registration, reads the exported menu through the
// D-Bus menu interface (GetLayout) and clicks items through it (Event).
#include <gtest/gtest.h>

#include "program_runner.h"
#include "testsupport/server_fixture.h"

#ifdef VQ_HAVE_GIO
#include <gio/gio.h>

#include <chrono>
#include <thread>

#include "platform/fs.h"
#include "platform/path.h"
#include "tray/memory_tray.h"
#endif

namespace vq::e2e {
namespace {

#ifndef VQ_HAVE_GIO
TEST(TrayLinuxTest, TheMenuOverDBus) { GTEST_SKIP() << "built without GIO"; }
#else

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// A helper program whose first line of output says where to find it (the bus address, the
// display number); killed when the object goes.
struct Daemon {
  std::unique_ptr<platform::Process> process;
  std::string firstLine;

  static std::optional<Daemon> Start(std::vector<std::string> argv) {
    platform::ProcessSpec spec;
    spec.argv = std::move(argv);
    spec.stdin_mode = platform::Stdio::kNull;
    spec.stderr_mode = platform::Stdio::kNull;
    auto started = platform::Process::Start(spec);
    if (!started.ok()) return std::nullopt;
    Daemon d{std::move(started).value(), ""};
    Result<std::string> line = d.process->ReadLine();
    if (!line.ok()) return std::nullopt;
    d.firstLine = *line;
    return d;
  }
};

// The tray host's side of StatusNotifierWatcher: it records the item that registers.
constexpr char kWatcherXML[] = R"(<node>
  <interface name="org.kde.StatusNotifierWatcher">
    <method name="RegisterStatusNotifierItem"><arg type="s" direction="in"/></method>
    <method name="RegisterStatusNotifierHost"><arg type="s" direction="in"/></method>
    <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
    <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
    <property name="ProtocolVersion" type="i" access="read"/>
    <signal name="StatusNotifierItemRegistered"><arg type="s"/></signal>
    <signal name="StatusNotifierHostRegistered"/>
  </interface>
</node>)";

struct MenuEntry {
  int id = 0;
  std::string label;
  bool separator = false;
  bool visible = true;
  bool enabled = true;
  bool checked = false;
};

class TrayHost {
 public:
  explicit TrayHost(const std::string& address) {
    GError* error = nullptr;
    bus_ = g_dbus_connection_new_for_address_sync(
        address.c_str(),
        GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                             G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error);
    if (bus_ == nullptr) {
      ADD_FAILURE() << "cannot reach the session bus: " << error->message;
      g_error_free(error);
      return;
    }
    GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kWatcherXML, nullptr);
    static const GDBusInterfaceVTable vtable = {&TrayHost::method, &TrayHost::property, nullptr, {}};
    g_dbus_connection_register_object(bus_, "/StatusNotifierWatcher", node->interfaces[0], &vtable, this,
                                      nullptr, nullptr);
    g_dbus_node_info_unref(node);
    for (const std::string& name : {std::string("org.kde.StatusNotifierWatcher"),
                                    "org.kde.StatusNotifierHost-" + std::to_string(getpid())}) {
      GVariant* r = Call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                         "RequestName", g_variant_new("(su)", name.c_str(), 0u), "(u)");
      EXPECT_NE(r, nullptr) << name;
      if (r != nullptr) g_variant_unref(r);
    }
  }
  ~TrayHost() {
    if (bus_ != nullptr) g_object_unref(bus_);
  }

  GVariant* Call(const std::string& dest, const std::string& path, const char* iface, const char* member,
                 GVariant* args, const char* replyType) {
    GError* error = nullptr;
    GVariant* r = g_dbus_connection_call_sync(bus_, dest.c_str(), path.c_str(), iface, member, args,
                                              G_VARIANT_TYPE(replyType), G_DBUS_CALL_FLAGS_NONE, 10000,
                                              nullptr, &error);
    if (r == nullptr) {
      last_error_ = error->message;
      g_error_free(error);
    }
    return r;
  }

  // Handles the bus's messages until `done` or the deadline.
  bool PumpUntil(const std::function<bool()>& done, std::chrono::seconds limit) {
    const auto deadline = Clock::now() + limit;
    while (!done()) {
      if (Clock::now() > deadline) return false;
      while (g_main_context_iteration(nullptr, FALSE)) {
      }
      std::this_thread::sleep_for(20ms);
    }
    return true;
  }

  bool registered() const { return !item_sender_.empty(); }
  const std::string& item_sender() const { return item_sender_; }

  // The exported menu's object path, from the item's properties.
  std::string MenuPath() {
    GVariant* r = Call(item_sender_, item_path_, "org.freedesktop.DBus.Properties", "Get",
                       g_variant_new("(ss)", "org.kde.StatusNotifierItem", "Menu"), "(v)");
    if (r == nullptr) return "";
    GVariant* v = nullptr;
    g_variant_get(r, "(v)", &v);
    std::string path = g_variant_get_string(v, nullptr);
    g_variant_unref(v);
    g_variant_unref(r);
    return path;
  }

  std::vector<MenuEntry> Layout(const std::string& menuPath) {
    std::vector<MenuEntry> entries;
    const char* none[] = {nullptr};
    GVariant* r = Call(item_sender_, menuPath, "com.canonical.dbusmenu", "GetLayout",
                       g_variant_new("(ii^as)", 0, -1, none), "(u(ia{sv}av))");
    if (r == nullptr) return entries;
    GVariant* root = g_variant_get_child_value(r, 1);
    GVariant* children = g_variant_get_child_value(root, 2);
    for (gsize i = 0; i < g_variant_n_children(children); ++i) {
      GVariant* boxed = g_variant_get_child_value(children, i);
      GVariant* child = g_variant_get_variant(boxed);
      MenuEntry e;
      GVariant* props = nullptr;
      g_variant_get_child(child, 0, "i", &e.id);
      props = g_variant_get_child_value(child, 1);
      const char* text = nullptr;
      if (g_variant_lookup(props, "label", "&s", &text)) e.label = text;
      if (g_variant_lookup(props, "type", "&s", &text)) e.separator = std::string(text) == "separator";
      gboolean flag = TRUE;
      if (g_variant_lookup(props, "visible", "b", &flag)) e.visible = flag;
      if (g_variant_lookup(props, "enabled", "b", &flag)) e.enabled = flag;
      gint32 state = 0;
      if (g_variant_lookup(props, "toggle-state", "i", &state)) e.checked = state == 1;
      entries.push_back(e);
      g_variant_unref(props);
      g_variant_unref(child);
      g_variant_unref(boxed);
    }
    g_variant_unref(children);
    g_variant_unref(root);
    g_variant_unref(r);
    return entries;
  }

  bool Click(const std::string& menuPath, int id) {
    GVariant* r = Call(item_sender_, menuPath, "com.canonical.dbusmenu", "Event",
                       g_variant_new("(isvu)", id, "clicked", g_variant_new_int32(0), 0u), "()");
    if (r != nullptr) g_variant_unref(r);
    return r != nullptr;
  }

  const std::string& last_error() const { return last_error_; }

 private:
  static void method(GDBusConnection*, const gchar* sender, const gchar*, const gchar*, const gchar* member,
                     GVariant* params, GDBusMethodInvocation* invocation, gpointer data) {
    auto* self = static_cast<TrayHost*>(data);
    if (g_strcmp0(member, "RegisterStatusNotifierItem") == 0) {
      const char* service = nullptr;
      g_variant_get(params, "(&s)", &service);
      // The item names its object path, or its bus name with the default path.
      self->item_sender_ = sender;
      self->item_path_ = service[0] == '/' ? service : "/StatusNotifierItem";
    }
    g_dbus_method_invocation_return_value(invocation, nullptr);
  }

  static GVariant* property(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* name,
                            GError**, gpointer) {
    if (g_strcmp0(name, "IsStatusNotifierHostRegistered") == 0) return g_variant_new_boolean(TRUE);
    if (g_strcmp0(name, "ProtocolVersion") == 0) return g_variant_new_int32(0);
    return g_variant_new_strv(nullptr, 0);
  }

  GDBusConnection* bus_ = nullptr;
  std::string item_sender_;
  std::string item_path_;
  std::string last_error_;
};

// The menu as the user sees it, rendered as the in-memory icon renders its own.
std::string Render(const std::vector<MenuEntry>& entries) {
  std::vector<tray::MemoryItem> items;
  for (const MenuEntry& e : entries) {
    tray::MemoryItem item;
    item.separator = e.separator;
    item.title = e.label;
    item.visible = e.visible;
    item.enabled = e.enabled;
    item.checked = e.checked;
    items.push_back(std::move(item));
  }
  return tray::RenderMenu(items);
}

int FindVisible(const std::vector<MenuEntry>& entries, const std::string& label) {
  for (const MenuEntry& e : entries) {
    if (e.visible && !e.separator && e.label == label) return e.id;
  }
  return -1;
}

bool FileExists(const std::string& path) { return platform::FileSystem::Default().Stat(path).ok(); }

TEST(TrayLinuxTest, TheMenuOverDBus) {
  std::optional<Daemon> bus = Daemon::Start({"dbus-daemon", "--session", "--nofork", "--print-address=1"});
  std::optional<Daemon> display = Daemon::Start({"Xvfb", "-displayfd", "1", "-nolisten", "tcp"});
  if (!bus || !display) GTEST_SKIP() << "needs dbus-daemon and Xvfb";

  auto started = testing::TestServer::Start();
  ASSERT_OK(started);
  std::unique_ptr<testing::TestServer> server = std::move(started).value();

  // This machine: signed in to the "dev" environment, which is the test server; one project.
  ProgramRunner runner;
  runner.SetEnv("TOMEKEEP_DEV_API", server->base_url());
  runner.tmp().Write("home/.vq/config.json", R"({"apiKey": ")" + server->api_key() +
                                                 R"(", "email": "gm@example.com", "env": "dev"})");
  const std::string project = runner.tmp().Mkdir("work/Dragons");
  runner.tmp().Write("work/Dragons/notes.md", "# Notes\n");
  ProgramRun added = runner.Run(VqProgram(), {"app", "add", "Dragons"});
  ASSERT_EQ(added.exit_code, 0) << added.err;

  const std::string runtime = runner.tmp().Mkdir("runtime");
  runner.SetEnv("XDG_RUNTIME_DIR", runtime);
  runner.SetEnv("DBUS_SESSION_BUS_ADDRESS", bus->firstLine);
  runner.SetEnv("DISPLAY", ":" + display->firstLine);
  runner.SetEnv("NO_AT_BRIDGE", "1");

  TrayHost host(bus->firstLine);
  platform::ProcessSpec spec = runner.Spec(TomekeepProgram(), {});
  spec.stdin_mode = platform::Stdio::kNull;
  auto tray = platform::Process::Start(spec);
  ASSERT_OK(tray);
  ASSERT_TRUE(host.PumpUntil([&] { return host.registered(); }, 30s)) << "the tray never registered its item";
  const std::string menu = host.MenuPath();
  ASSERT_FALSE(menu.empty()) << host.last_error();

  // The first pass is done when the status line says so.
  std::vector<MenuEntry> layout;
  ASSERT_TRUE(host.PumpUntil(
      [&] {
        layout = host.Layout(menu);
        return Render(layout).find("  Synced") != std::string::npos;
      },
      60s))
      << Render(layout);
  EXPECT_EQ(Render(layout),
            "Dragons (dev) (disabled)\n  Synced 0s ago (disabled)\n---\n---\nStop Sync\nOpen Tomekeep\n---\n"
            "Install CLI Tool...\nStart on Login\nCheck for Updates\nSync Now\n---\nQuit\n");
  // The whole fixed layout is there, hidden items included: 21 groups of seven, the two
  // empty-list lines, sign-in, 20 slots of two, eight global items and five separators.
  EXPECT_EQ(layout.size(), 21u * 7 + 2 + 1 + 40 + 8 + 5);

  // Another machine adds a file; "Sync Now" brings it here.
  ProgramRunner other;
  other.SetEnv("TOMEKEEP_DEV_API", server->base_url());
  other.tmp().Write("home/.vq/config.json",
                    R"({"apiKey": ")" + server->api_key() + R"(", "email": "gm@example.com", "env": "dev"})");
  auto addElsewhere = [&](const std::string& name) {
    other.tmp().Write("work/Dragons/" + name, "# Elsewhere\n");
    ProgramRun synced = other.RunIn(other.tmp().Path("work/Dragons"), VqProgram(), {"sync"});
    ASSERT_EQ(synced.exit_code, 0) << synced.out << synced.err;
  };
  addElsewhere("from-elsewhere.md");
  const int syncNow = FindVisible(layout, "Sync Now");
  ASSERT_GE(syncNow, 0);
  ASSERT_TRUE(host.Click(menu, syncNow)) << host.last_error();
  EXPECT_TRUE(host.PumpUntil([&] { return FileExists(filepath::Join(project, "from-elsewhere.md")); }, 60s));

  // Opening the menu, as the desktop announces it, syncs too: once for three openings in a row.
  addElsewhere("opened.md");
  for (int i = 0; i < 2; ++i) {
    GVariant* r = host.Call(host.item_sender(), menu, "com.canonical.dbusmenu", "AboutToShow",
                            g_variant_new("(i)", 0), "(b)");
    ASSERT_NE(r, nullptr) << host.last_error();
    g_variant_unref(r);
  }
  GVariant* opened = host.Call(host.item_sender(), menu, "com.canonical.dbusmenu", "Event",
                               g_variant_new("(isvu)", 0, "opened", g_variant_new_int32(0), 0u), "()");
  ASSERT_NE(opened, nullptr) << host.last_error();
  g_variant_unref(opened);
  EXPECT_TRUE(host.PumpUntil([&] { return FileExists(filepath::Join(project, "opened.md")); }, 60s));

  const int quit = FindVisible(layout, "Quit");
  ASSERT_GE(quit, 0);
  ASSERT_TRUE(host.Click(menu, quit)) << host.last_error();
  Result<platform::ProcessResult> ended = (*tray)->Communicate({}, 60s);
  ASSERT_OK(ended);
  EXPECT_EQ(ended->exit_code, 0) << ended->err;
  // "Sync Now" and the first opening asked the engine for a pass each.
  size_t requests = 0;
  for (size_t at = ended->out.find("On-demand sync requested"); at != std::string::npos;
       at = ended->out.find("On-demand sync requested", at + 1)) {
    ++requests;
  }
  EXPECT_EQ(requests, 2u) << ended->out;
}

#endif

}  // namespace
}  // namespace vq::e2e
