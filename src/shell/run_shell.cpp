/*
 * Starts the program and hands it to the event loop. It creates the platform builder, registers
 * the services, and sets the shell's command, set-up and window-event handlers. It builds the
 * application context on a separate thread with a large stack, then builds the app from the
 * builder and that context. Any failure along the way prints its message to standard error and
 * ends the process with status 1. The context thread writes its result into a slot owned by the
 * caller, which reads it only after joining the thread.
 */
#include "run_shell.hpp"

#include <pthread.h>

#include <cstdio>
#include <cstring>
#include <optional>

#include "app/app_context.hpp"
#include "app/builder.hpp"
#include "app_context_build.hpp"
#include "base/end_process.hpp"
#include "commands.hpp"
#include "services/autostart.hpp"
#include "services/notification.hpp"
#include "services/opener.hpp"
#include "services/process.hpp"
#include "services/single_instance.hpp"
#include "services/updater_service.hpp"
#include "services/window_state.hpp"
#include "setup.hpp"
#include "window_presence.hpp"

namespace shell {
namespace {

// 8 * 1024 * 1024 = 8,388,608 bytes, the stack size given to the context thread; the error message
// below calls it 8MiB.
constexpr std::size_t kContextStackSize = 8 * 1024 * 1024;

[[noreturn]] void stop(const std::string& message) {
    std::fprintf(stderr, "%s\n", message.c_str());
    platform::end_process(1);
}

// The slot lives on the stack of build_context_on_thread, which joins the thread before reading
// it. It stays empty if the body stores nothing, and otherwise holds either the context or the
// error that stopped it.
struct ContextThread {
    std::optional<platform::Result<platform::AppContext>> slot;
};

void* context_thread_main(void* data) {
    auto* thread = static_cast<ContextThread*>(data);
    context::context_thread_body(context::compiled_embedded_files(), thread->slot);
    return nullptr;
}

// Builds the context on a thread of its own with a large stack, and waits for it.
platform::AppContext build_context_on_thread() {
    ContextThread thread;
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setstacksize(&attributes, kContextStackSize);
    pthread_t id;
    int error = pthread_create(&id, &attributes, context_thread_main, &thread);
    pthread_attr_destroy(&attributes);
    if (error != 0)
        stop(std::string("unable to create thread with 8MiB stack: ") + std::strerror(error));
    // Naming the thread is best effort: its result is not checked.
    pthread_setname_np(id, "app-context");
    pthread_join(id, nullptr);
    // Three outcomes are told apart: no result at all, an error result whose message is printed,
    // or a context.
    if (!thread.slot)
        stop("the application context was not built");
    if (!*thread.slot)
        stop(thread.slot->error().message);
    return std::move(**thread.slot);
}

void register_services(platform::Builder& builder) {
    using namespace platform::services;
    builder.register_service(std::make_unique<SingleInstanceService>(
        [](const platform::App& app, std::vector<std::string> argv, std::string cwd) {
            on_second_instance(app, std::move(argv), std::move(cwd));
        }));
    // The autostart service is given the same flag that start_hidden looks for when setup_app
    // decides whether the main window starts hidden.
    builder.register_service(
        std::make_unique<AutostartService>(std::vector<std::string>{"--hidden"}));
    builder.register_service(std::make_unique<NotificationService>());
    builder.register_service(std::make_unique<OpenerService>());
    builder.register_service(std::make_unique<ProcessService>());
    builder.register_service(std::make_unique<UpdaterService>());
    builder.register_service(std::make_unique<WindowStateService>(WINDOW_STATE_FLAGS));
}

}  // namespace

[[noreturn]] void run_shell(int argc, char** argv) {
    auto created = platform::Builder::create();
    if (!created)
        stop(created.error().message);
    platform::Builder builder = std::move(*created);

    register_services(builder);
    builder.set_command_handler(dispatch_command);
    builder.set_setup(setup_app);
    builder.add_window_event_listener(handle_window_event);
#ifdef BRIVAN_TRUSTED_CERTIFICATE
    // The test configuration trusts its loopback fixture service, for "localhost" alone.
    builder.trust_certificate({BRIVAN_TRUSTED_CERTIFICATE, "localhost"});
#endif
#ifdef BRIVAN_MOCK_CAPTURE_DEVICES
    // The test machine has no camera or microphone; the test configuration's pages ask for
    // capture from the engine's stand-in devices.
    builder.use_mock_capture_devices();
#endif

    platform::AppContext context = build_context_on_thread();

    // The builder is consumed here, so every builder setting must come before this call. A gtk
    // initialisation failure gets its own message, and any other build error gets the general one.
    auto app = std::move(builder).build(std::move(context), argc, argv);
    if (!app) {
        if (app.error().kind == platform::BuildError::Kind::gtk_init) {
            stop("Failed to initialize gtk backend!: " + app.error().description);
        }
        stop("error while starting Brivan: " + app.error().description);
    }
    platform::run(std::move(*app));
}

}  // namespace shell
