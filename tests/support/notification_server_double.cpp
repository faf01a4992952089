/*
 * Implements a notification server double that owns a well-known name on the session bus through
 * BusService, whose method handler runs on the double's own LoopThread. Notify calls are parsed
 * into NotifyCall records and numbered from m_next_id, then either answered with that id or, in
 * never mode, kept as pending invocations until the destructor fails them. GetCapabilities counts
 * its callers and answers the configured list; other methods get fixed or empty replies.
 */
#include "support/notification_server_double.hpp"

#include "support/session_bus.hpp"

namespace testsupport {

namespace {

// The Notify argument list here, susssasa{sv}i, is the tuple that read_notify unpacks with the
// same order of types.
constexpr const char* kInterfaceXml = R"(<node>
  <interface name="org.freedesktop.Notifications">
    <method name="Notify">
      <arg type="s" name="app_name" direction="in"/>
      <arg type="u" name="replaces_id" direction="in"/>
      <arg type="s" name="app_icon" direction="in"/>
      <arg type="s" name="summary" direction="in"/>
      <arg type="s" name="body" direction="in"/>
      <arg type="as" name="actions" direction="in"/>
      <arg type="a{sv}" name="hints" direction="in"/>
      <arg type="i" name="expire_timeout" direction="in"/>
      <arg type="u" name="id" direction="out"/>
    </method>
    <method name="CloseNotification">
      <arg type="u" name="id" direction="in"/>
    </method>
    <method name="GetCapabilities">
      <arg type="as" name="capabilities" direction="out"/>
    </method>
    <method name="GetServerInformation">
      <arg type="s" name="name" direction="out"/>
      <arg type="s" name="vendor" direction="out"/>
      <arg type="s" name="version" direction="out"/>
      <arg type="s" name="spec_version" direction="out"/>
    </method>
    <signal name="NotificationClosed">
      <arg type="u" name="id"/>
      <arg type="u" name="reason"/>
    </signal>
    <signal name="ActionInvoked">
      <arg type="u" name="id"/>
      <arg type="s" name="action_key"/>
    </signal>
  </interface>
</node>)";

NotifyCall read_notify(GVariant* parameters) {
    NotifyCall call;
    const char* app_name = nullptr;
    const char* app_icon = nullptr;
    const char* summary = nullptr;
    const char* body = nullptr;
    GVariantIter* actions = nullptr;
    GVariantIter* hints = nullptr;
    // The &s formats borrow strings from parameters, so they are copied into call right away; the
    // as and a{sv} parts come back as iterators that are freed below.
    g_variant_get(parameters, "(&su&s&s&sasa{sv}i)", &app_name, &call.replaces_id, &app_icon,
                  &summary, &body, &actions, &hints, &call.expire_timeout);
    call.app_name = app_name;
    call.app_icon = app_icon;
    call.summary = summary;
    call.body = body;
    const char* action = nullptr;
    while (g_variant_iter_next(actions, "&s", &action))
        call.actions.emplace_back(action);
    const char* key = nullptr;
    GVariant* value = nullptr;
    // Each hint value arrives as a new reference from the iterator, hence the unref once it has
    // been printed into text.
    while (g_variant_iter_next(hints, "{&sv}", &key, &value)) {
        call.hints.emplace_back(key, print_variant(value));
        g_variant_unref(value);
    }
    g_variant_iter_free(actions);
    g_variant_iter_free(hints);
    call.arguments = print_variant(parameters);
    return call;
}

}  // namespace

platform::Result<std::unique_ptr<NotificationServerDouble>> NotificationServerDouble::create(
    Answers answers, std::vector<std::string> capabilities) {
    // Plain new is used because the constructor is private, which make_unique cannot reach.
    std::unique_ptr<NotificationServerDouble> server(new NotificationServerDouble());
    server->m_answers = answers;
    server->m_capabilities = std::move(capabilities);
    BusService::Handlers handlers;
    // The handler holds a raw pointer, so m_service, which owns the registration, is reset in the
    // destructor while the rest of the object is still whole.
    handlers.method = [raw = server.get()](GDBusMethodInvocation* invocation,
                                           const std::string& sender, const std::string& method,
                                           GVariant* parameters) {
        raw->on_method(invocation, sender, method, parameters);
    };
    server->m_service =
        TRY(BusService::create(server->m_loop, kBusName, kObjectPath, kInterfaceXml, handlers));
    return server;
}

NotificationServerDouble::~NotificationServerDouble() {
    // Unanswered invocations are failed on the loop thread, the only thread that touches
    // m_unanswered, so each blocked caller gets an error reply rather than waiting out its own
    // timeout.
    m_loop.run([this] {
        for (GDBusMethodInvocation* invocation : m_unanswered) {
            g_dbus_method_invocation_return_error(invocation, G_DBUS_ERROR, G_DBUS_ERROR_FAILED,
                                                  "the test server went away");
        }
        m_unanswered.clear();
    });
    m_service.reset();
}

void NotificationServerDouble::on_method(GDBusMethodInvocation* invocation,
                                         const std::string& sender, const std::string& method,
                                         GVariant* parameters) {
    if (method == "Notify") {
        NotifyCall call = read_notify(parameters);
        call.sender = sender;
        // Ids come from m_next_id in never mode too, so a first Notify gets 1 and a second gets 2
        // whether answered or not.
        call.answered_id = m_next_id++;
        const std::uint32_t id = call.answered_id;
        // Recorded before any reply, so a test woken by wait_for_call sees the call even when no
        // reply is ever sent.
        m_calls.add(std::move(call));
        if (m_answers == Answers::never) {
            // Kept, unanswered: the invocation holds the caller's pending reply.
            m_unanswered.push_back(invocation);
            return;
        }
        g_dbus_method_invocation_return_value(invocation, g_variant_new("(u)", id));
    } else if (method == "GetCapabilities") {
        ++m_capability_questions;
        GVariantBuilder capabilities;
        g_variant_builder_init(&capabilities, G_VARIANT_TYPE("as"));
        for (const std::string& capability : m_capabilities)
            g_variant_builder_add(&capabilities, "s", capability.c_str());
        g_dbus_method_invocation_return_value(invocation, g_variant_new("(as)", &capabilities));
    } else if (method == "GetServerInformation") {
        g_dbus_method_invocation_return_value(
            invocation,
            g_variant_new("(ssss)", "Brivan test notifications", "Brivan tests", "1.0", "1.2"));
    } else {
        // CloseNotification and any other method get an empty reply.
        g_dbus_method_invocation_return_value(invocation, nullptr);
    }
}

}  // namespace testsupport
