// Implements `web_args.h`.
#include "sysop/web/web_args.h"

#include <iostream>

#include "sysop/web/http_rules.h"
#include "sysop/web/users_file.h"
#include "sysop/web/web_server.h"

namespace web {

namespace {

constexpr int EXIT_USAGE = 2;

int usage(const std::string& why) {
    std::cerr << "bellcote-sysop: " << why << "\n" << "Try bellcote-sysop --help.\n";
    return EXIT_USAGE;
}

bool is_web_option(const std::string& a) {
    return a == "--web" || a.rfind("--web=", 0) == 0 || a == "--add-user" || a == "--remove-user" || a == "--passwd";
}

}  // namespace

bool web_command(const std::vector<std::string>& args, int& code) {
    bool any = false;
    for (const std::string& a : args) {
        if (a == "--help" || a == "--version") return false;
        any = any || is_web_option(a);
    }
    if (!any) return false;
    WebOptions o;
    bool serve = false;
    std::string listen = DEFAULT_LISTEN;
    std::string user;
    UserCommand what = UserCommand::add;
    int commands = 0;
    auto value = [&](std::size_t& i, std::string& out) {
        if (i + 1 >= args.size()) return false;
        out = args[++i];
        return true;
    };
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "--web" || a.rfind("--web=", 0) == 0) {
            serve = true;
            ++commands;
            if (a.size() > 6) {
                listen = a.substr(6);
            } else if (i + 1 < args.size() && args[i + 1].rfind("--", 0) != 0) {
                listen = args[++i];
            }
        } else if (a == "--add-user" || a == "--remove-user" || a == "--passwd") {
            ++commands;
            what = a == "--add-user" ? UserCommand::add : a == "--passwd" ? UserCommand::passwd : UserCommand::remove;
            if (!value(i, user)) return (code = usage(a + " needs the user's name")), true;
        } else if (a == "--users") {
            if (!value(i, o.users_file)) return (code = usage("--users needs the users file")), true;
        } else if (a == "--cert") {
            if (!value(i, o.cert)) return (code = usage("--cert needs the certificate file (PEM)")), true;
        } else if (a == "--key") {
            if (!value(i, o.key)) return (code = usage("--key needs the private key file (PEM)")), true;
        } else if (a == "--origin") {
            if (!value(i, o.origin)) return (code = usage("--origin needs the public URL, as https://bbs.example.org")), true;
        } else if (a == "--board") {
            if (!value(i, o.board)) return (code = usage("--board needs the board's folder or node status file")), true;
        } else if (a == "--behind-proxy") {
            o.behind_proxy = true;
        } else {
            return (code = usage("unknown option for the web console: " + a)), true;
        }
    }
    if (commands != 1) return (code = usage("one of --web, --add-user, --passwd and --remove-user at a time")), true;
    if (o.users_file.empty()) o.users_file = default_users_file();
    if (!serve) {
        code = run_user_command(what, user, o.users_file);
        return true;
    }
    if (!parse_listen(listen, o.address, o.port))
        return (code = usage("--web needs ADDRESS:PORT, as 127.0.0.1:8023 or [::1]:8023, not " + listen)), true;
    if (o.cert.empty() != o.key.empty()) return (code = usage("--cert and --key go together")), true;
    if (!o.cert.empty() && o.behind_proxy) return (code = usage("--behind-proxy means the proxy has the certificate; give it or --cert and --key")), true;
    if (!o.origin.empty() && o.origin.rfind("https://", 0) != 0 && o.origin.rfind("http://", 0) != 0)
        return (code = usage("--origin needs a URL, as https://bbs.example.org")), true;
    if (!loopback_address(o.address) && o.cert.empty() && !o.behind_proxy) {
        std::cerr << "bellcote-sysop: " << o.address
                  << " is not this machine's loopback: passwords would cross the network in the clear. Give --cert and "
                     "--key, or --behind-proxy when a TLS proxy stands in front.\n";
        code = 1;
        return true;
    }
    o.files = default_files_dir();
    code = run_web(o);
    return true;
}

}  // namespace web
