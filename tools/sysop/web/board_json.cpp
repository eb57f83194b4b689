// Implements `board_json.h`.
#include "sysop/web/board_json.h"

#include <map>

#include "platform/host/sysop_dir.h"
#include "platform/platform.h"
#include "sysop/web/json_text.h"

namespace web {

std::string door_id(const std::string& socket_path) {
    std::string name = socket_path.substr(socket_path.rfind('/') + 1);
    std::string suffix = bc::SYSOP_SOCKET_SUFFIX;
    if (name.size() > suffix.size() && name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0)
        name.resize(name.size() - suffix.size());
    return name;
}

std::string board_message(const std::vector<sysop::Board>& boards, bool waited) {
    std::string list;
    for (const sysop::Board& b : boards) {
        // A node from the status file, overlaid by its door where one runs.
        std::map<std::uint16_t, JsonObject> nodes;
        std::map<std::uint16_t, std::string> file_what;
        for (const sysop::NodeFileEntry& e : b.nodes) {
            const bc::NodeStatusRecord& r = e.record;
            std::string what = r.operation.empty() ? std::string(bc::node_status_text(r.letter)) : r.operation.str();
            if (what.empty()) what = std::string(1, static_cast<char>(r.letter));
            file_what[e.node] = what;
            nodes[e.node].number("node", e.node).cp437("what", what).cp437("caller", r.name.view())
                .cp437("city", r.city.view()).boolean("paging", false);
        }
        for (const sysop::DoorSeen& d : b.doors) {
            const bc::WireStatus& s = d.status;
            auto known = file_what.find(d.hello.node);
            JsonObject o;
            o.number("node", d.hello.node)
                .cp437("what", known != file_what.end() ? known->second : "in the door")
                .cp437("caller", s.caller)
                .cp437("city", s.city)
                .boolean("paging", s.paging);
            if (s.paging) {
                o.cp437("since", s.since).cp437("reason", s.reason);
                if (waited) o.number("waited", s.waited_s);
            }
            o.text("last", bc::page_event_name(static_cast<bc::PageEvent>(s.event)));
            o.text("door", door_id(d.socket));
            nodes[d.hello.node] = o;
        }
        std::string node_list;
        for (auto& [n, o] : nodes) node_list += (node_list.empty() ? "" : ",") + o.str();
        JsonObject board;
        board.cp437("name", b.name.empty() ? std::string("Board") : b.name)
            .text("path", b.key)
            .raw("nodes", "[" + node_list + "]");
        list += (list.empty() ? "" : ",") + board.str();
    }
    return JsonObject().text("type", "board").raw("boards", "[" + list + "]").str();
}

}  // namespace web
