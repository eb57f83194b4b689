// The folder where doors serve their consoles and where bellcote-sysop
// looks for them, the socket's name in it, and who may connect.
//
// The folder is BELLCOTE_SYSOP_DIR when it is set; otherwise /run/bellcote
// where it exists or can be made, else $XDG_RUNTIME_DIR/bellcote, else
// /tmp/bellcote-<uid>. A door makes it mode 2770 (its group passes to the
// sockets). It is used only when it is a real folder (no symbolic link),
// owned by the door's user or root, and closed to other users; a peer may
// connect when it is the door's user, root, or a member of the folder's
// group.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace bc {

constexpr mode_t SYSOP_DIR_MODE = 02770;
constexpr mode_t SYSOP_SOCKET_MODE = 0660;
constexpr const char* SYSOP_DIR_VARIABLE = "BELLCOTE_SYSOP_DIR";
constexpr const char* SYSOP_DIR_SYSTEM = "/run/bellcote";

// Why a folder must not hold the sockets; empty when it may. `owner_ok`
// tells whose folder is trusted: the door's user or root.
std::string sysop_dir_problem(const std::string& path, uid_t user);

// The door's folder: made where it is missing, checked. `notes` gets a line
// for every folder passed over and why; empty `path` when there is none.
struct SysopDirChoice {
    std::string path;
    gid_t group = 0;
    std::vector<std::string> notes;
};
SysopDirChoice sysop_dir_for_door();

// The folders a viewer looks in, in order: the variable's alone when it
// is set, else every default one that exists.
std::vector<std::string> sysop_dirs_to_look_in();

// The socket of a board's node: a short hash of the board's host path and
// the node, so that boards never share a name; well within the 108 bytes
// of a socket's path in any of the folders.
std::string sysop_socket_name(const std::string& board_path, int node);
constexpr const char* SYSOP_SOCKET_SUFFIX = ".sock";

// Whether a peer with these credentials may connect to a door of `user`
// whose folder has group `folder_group`; `who` becomes the peer's user name
// (or "uid N"), `why` the reason when it may not.
bool sysop_peer_allowed(uid_t peer_uid, gid_t peer_gid, uid_t user, gid_t folder_group, std::string& who,
                        std::string& why);

// A user's name, or "uid N" when the user database has none.
std::string user_name_of(uid_t uid);

}  // namespace bc
