#include "sysop/web/board_json.h"

#include <gtest/gtest.h>

namespace {

sysop::DoorSeen paging_door() {
    sysop::DoorSeen d;
    d.socket = "/run/bellcote/0123abcd-2.sock";
    d.hello.node = 2;
    d.status.paging = true;
    d.status.event = 1;
    d.status.waited_s = 42;
    d.status.since = "10:05";
    d.status.caller = "ANN LEE";
    d.status.city = "BATH, ME";
    d.status.reason = "<img src=x onerror=alert(1)> \x01";
    return d;
}

TEST(BoardJson, ANodeFromTheFileAndAPagingDoor) {
    sysop::Board b;
    b.key = "/srv/bbs/NODESTAT";
    b.name = "Harbour BBS";
    sysop::NodeFileEntry e;
    e.node = 1;
    e.record.letter = 'D';
    e.record.name = "BOB STONE";
    b.nodes.push_back(e);
    e.node = 2;  // the door's node: the door's status stands over the file's
    e.record.name = "OLD NAME";
    b.nodes.push_back(e);
    b.doors.push_back(paging_door());
    std::string m = web::board_message({b});
    EXPECT_EQ(m,
              "{\"type\":\"board\",\"boards\":[{\"name\":\"Harbour BBS\",\"path\":\"/srv/bbs/NODESTAT\",\"nodes\":["
              "{\"node\":1,\"what\":\"Running a DOOR\",\"caller\":\"BOB STONE\",\"city\":\"\",\"paging\":false},"
              "{\"node\":2,\"what\":\"Running a DOOR\",\"caller\":\"ANN LEE\",\"city\":\"BATH, ME\",\"paging\":true,"
              "\"since\":\"10:05\",\"reason\":\"\\u003cimg src=x onerror=alert(1)\\u003e \xE2\x98\xBA\",\"waited\":42,"
              "\"last\":\"page\",\"door\":\"0123abcd-2\"}]}]}");
    // Without the time waited, two views of one page compare equal.
    sysop::Board later = b;
    later.doors[0].status.waited_s = 50;
    EXPECT_EQ(web::board_message({b}, false), web::board_message({later}, false));
    EXPECT_NE(web::board_message({b}), web::board_message({later}));
}

}  // namespace
