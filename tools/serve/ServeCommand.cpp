// tolsa serve: the variables as a live web page, with trend charts.

#include "ServeCommand.h"

#include <chrono>
#include <cstdio>
#include <thread>

#include "AreaFeed.h"
#include "AttachedArea.h"
#include "Console.h"
#include "Exit.h"
#include "ServeOptions.h"
#include "Signals.h"
#include "WebServer.h"

namespace tolsa::serve {

using namespace base;

// The text for `tolsa serve --help` and for usage errors. Its numbers are written out by hand: the
// default address, the interval range, the size caps, the deadlines and exit statuses 4 and 5. A
// change to the code's limits must be copied into it.
const char* const kServeHelp =
    "usage: tolsa serve [--listen ADDR:PORT] [--allow-write PATTERN]... [--token-file FILE]\n"
    "                   [--interval MS]\n\n"
    "Serves a live view of the variables to a web browser: a table of every\n"
    "variable, values changing as they change, and trend charts of the numeric\n"
    "ones. It attaches to the area other processes hold and never creates one;\n"
    "while there is none the page says so and the view waits for one.\n\n"
    "  --listen ADDR:PORT     where to listen (127.0.0.1:8420; port 0: any free\n"
    "                         port). The address it listens on is printed.\n"
    "  --allow-write PATTERN  names matching this pattern ('*', '?', '[a-z]') may\n"
    "                         be set from the page; may be repeated. Without it\n"
    "                         the view is read-only.\n"
    "  --token-file FILE      every request must bear 'Authorization: Bearer T',\n"
    "                         T the first line of FILE. Needed to listen on any\n"
    "                         address but loopback.\n"
    "  --interval MS          how often changes are pushed (100; 10 to 60000)\n\n"
    "Routes: GET / (the page), GET /api/variables, GET /api/variables/NAME,\n"
    "GET /api/events (server-sent events), POST /api/set {\"name\", \"value\"}\n"
    "with the page's X-Tolsa-Csrf header. Errors are JSON {\"error\": ...}: 400 a\n"
    "value that does not parse or fit, 401 no or a wrong bearer token, 403 a\n"
    "name not allowed or no CSRF token, 404 an unknown name or path, 413 a body\n"
    "over 64 KiB, 431 a header over 8 KiB, 503 no area or too many connections.\n"
    "A request whose header takes over 5 s, or its body over 10 s, is closed\n"
    "unanswered; so is a connection that sends nothing for 15 s.\n"
    "A token file that cannot be read or holds no token is status 4, an address\n"
    "that cannot be listened on status 5.\n";

// The steps run in an order that matters. The options and the token file are checked before
// anything is opened, and the port is bound before the feed starts. The printed port is the one
// actually bound, so with port 0 it is the one the system chose.
int RunServe(const Arguments& arguments) {
    ServeOptions options;
    if (const std::string problem = ParseServeArguments(arguments, options); !problem.empty())
        return UsageError(kServeHelp, problem);
    std::string bearer;
    if (!options.tokenFile.empty()) {
        std::string why;
        bearer = ReadToken(options.tokenFile, why);
        if (bearer.empty()) {
            Complain(why);
            return kExitFile;
        }
    }
    AreaFeed feed(attach::OpenAttached, options.writable, std::chrono::milliseconds(options.intervalMs));
    // A new CSRF token on each run, carried by the page; a page served by an earlier run fails the
    // check in POST /api/set.
    WebServer server(feed, bearer, RandomToken());
    std::string why;
    const int port = server.Bind(options.host, options.port, why);
    if (port < 0) {
        Complain(why);
        return kExitNetwork;
    }
    feed.Start();
    const bool v6 = options.host.find(':') != std::string::npos;
    std::printf("tolsa serve: http://%s%s%s:%d/ (%s%s)\n", v6 ? "[" : "", options.host.c_str(), v6 ? "]" : "", port,
                options.writable.empty() ? "read-only" : "writes allowed by pattern",
                bearer.empty() ? "" : ", bearer token required");
    // Flushed so that the address shows at once even when stdout is a pipe; there it would
    // otherwise sit in the buffer while Run blocks.
    std::fflush(stdout);

    CatchStopSignals();
    // Polls the stop flag every 50 ms and does the stopping on an ordinary thread; Run returns
    // once server.Stop takes effect.
    std::thread stopper([&] {
        while (!StopRequested()) std::this_thread::sleep_for(std::chrono::milliseconds(50));
        // The streams end first, so that no worker is left waiting on them.
        feed.Stop();
        server.Stop();
    });
    server.Run();
    // Run may also return without a signal; raising the flag here lets the stopper leave its loop,
    // so join does not wait forever.
    RequestStop();
    stopper.join();
    return kExitOk;
}

}  // namespace tolsa::serve
