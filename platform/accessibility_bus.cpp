#include "platform/accessibility_bus.h"

#include <atk-bridge.h>
#include <atk/atk.h>
#include <gio/gio.h>

#include <memory>
#include <utility>

namespace ondrel {

namespace {

constexpr const char* kBusName = "org.a11y.Bus";
constexpr const char* kBusPath = "/org/a11y/bus";
constexpr const char* kStatus = "org.a11y.Status";

// ATK asks its utility class for the application's root object; the one
// launcher process has one bus, so the function it calls reads this.
std::function<AtkObject*()>* rootSource = nullptr;

AtkObject* rootObject() {
    return rootSource ? (*rootSource)() : nullptr;
}
const gchar* toolkitName() {
    return "Dear ImGui";
}
const gchar* toolkitVersion() {
    return "1.90.1";
}

// Whether one of the status's flags is on: a screen reader, or assistive
// technology in general.
bool statusEnabled(GDBusConnection* session) {
    bool enabled = false;
    for (const char* property : {"IsEnabled", "ScreenReaderEnabled"}) {
        GVariant* reply = g_dbus_connection_call_sync(
            session, kBusName, kBusPath, "org.freedesktop.DBus.Properties", "Get", g_variant_new("(ss)", kStatus, property),
            G_VARIANT_TYPE("(v)"), G_DBUS_CALL_FLAGS_NO_AUTO_START, 2000, nullptr, nullptr);
        if (!reply) continue;
        GVariant* value = nullptr;
        g_variant_get(reply, "(v)", &value);
        if (value && g_variant_is_of_type(value, G_VARIANT_TYPE_BOOLEAN) && g_variant_get_boolean(value)) enabled = true;
        if (value) g_variant_unref(value);
        g_variant_unref(reply);
    }
    return enabled;
}

// The session bus's address is set, or its socket is where systemd puts it.
bool sessionBusKnown() {
    const char* address = g_getenv("DBUS_SESSION_BUS_ADDRESS");
    if (address && *address) return true;
    const char* runtime = g_getenv("XDG_RUNTIME_DIR");
    if (!runtime || !*runtime) return false;
    gchar* socket = g_build_filename(runtime, "bus", nullptr);
    const bool there = g_file_test(socket, G_FILE_TEST_EXISTS);
    g_free(socket);
    return there;
}

}  // namespace

AccessibilityBus::AccessibilityBus(std::function<AtkObject*()> root, std::function<void()> started)
    : root_(std::move(root)), started_(std::move(started)) {
    loop_ = g_main_loop_new(nullptr, FALSE);
    thread_ = std::thread([this] { run(); });
}

AccessibilityBus::~AccessibilityBus() {
    invoke([this] {
        if (listening_.load()) atk_bridge_adaptor_cleanup();
        g_main_loop_quit(loop_);
    });
    thread_.join();
    g_main_loop_unref(loop_);
    rootSource = nullptr;
}

void AccessibilityBus::invoke(std::function<void()> work) {
    auto* job = new std::function<void()>(std::move(work));
    g_main_context_invoke_full(
        nullptr, G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
            (*static_cast<std::function<void()>*>(data))();
            return G_SOURCE_REMOVE;
        },
        job, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

void AccessibilityBus::run() {
    g_main_context_push_thread_default(nullptr);
    watchStatus();
    g_main_loop_run(loop_);
}

void AccessibilityBus::watchStatus() {
    // Only a session bus that is there: GLib would otherwise start one of
    // its own through dbus-launch, which outlives the launcher.
    if (!sessionBusKnown()) return;
    GDBusConnection* session = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    if (!session) return;  // no session bus: no assistive technology either
    g_dbus_connection_signal_subscribe(
        session, nullptr, "org.freedesktop.DBus.Properties", "PropertiesChanged", kBusPath, kStatus,
        G_DBUS_SIGNAL_FLAGS_NONE,
        [](GDBusConnection* connection, const gchar*, const gchar*, const gchar*, const gchar*, GVariant*,
           gpointer self) { static_cast<AccessibilityBus*>(self)->statusChanged(statusEnabled(connection)); },
        this, nullptr);
    statusChanged(statusEnabled(session));
    // The connection stays for the signal's sake until the process ends.
}

void AccessibilityBus::statusChanged(bool enabled) {
    // Once started, the bridge stays: an assistive technology that stops
    // listening leaves nothing running but idle D-Bus connections.
    if (!enabled || listening_.load()) return;
    rootSource = &root_;
    AtkUtilClass* util = ATK_UTIL_CLASS(g_type_class_ref(ATK_TYPE_UTIL));
    util->get_root = rootObject;
    util->get_toolkit_name = toolkitName;
    util->get_toolkit_version = toolkitVersion;
    if (atk_bridge_adaptor_init(nullptr, nullptr) != 0) return;
    listening_.store(true);
    started_();
}

}  // namespace ondrel
