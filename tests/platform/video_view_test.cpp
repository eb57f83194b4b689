// The view a small terminal shows: the status rows always, the caller's
// rows and columns around the cursor, moved only as far as the cursor needs.
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "platform/video/view.h"

namespace {

using namespace bc;

struct ViewCase {
    const char* what;
    int screen_rows, width, height;
    std::vector<std::pair<int, int>> cursor;  // col, row (from 0), one after another
    int top, left;
    char mark;
};

class Views : public ::testing::TestWithParam<ViewCase> {};

TEST_P(Views, FollowTheCursorAndKeepTheStatusRows) {
    const ViewCase& c = GetParam();
    ScreenView v;
    for (auto [col, row] : c.cursor) view_place(v, c.screen_rows, c.width, c.height, col, row);
    EXPECT_EQ(v.top, c.top);
    EXPECT_EQ(v.left, c.left);
    EXPECT_EQ(view_cut_mark(v), c.mark);
    // The status rows are the terminal's bottom rows, whatever the view.
    int shown = c.height < c.screen_rows ? c.height : c.screen_rows;
    if (shown >= 2) {
        EXPECT_EQ(view_screen_row(v, shown - 1), c.screen_rows - 1);
        EXPECT_EQ(view_screen_row(v, shown - 2), c.screen_rows - 2);
        EXPECT_EQ(view_term_row(v, c.screen_rows - 1), shown - 1);
    }
    EXPECT_EQ(view_screen_row(v, shown), -1);
    // A cursor in the caller's area ends in view, row and column.
    auto [col, row] = c.cursor.back();
    if (row < c.screen_rows - 2 && shown > 2) {
        int tr = view_term_row(v, row);
        EXPECT_GE(tr, 0);
        EXPECT_LT(tr, shown - 2);
        EXPECT_EQ(view_screen_row(v, tr), row);
        EXPECT_GE(col - v.left, 0);
        EXPECT_LT(col - v.left, c.width < 80 ? c.width : 80);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Video, Views,
    ::testing::Values(
        ViewCase{"FitsExactly", 25, 80, 25, {{2, 22}}, 0, 0, 0},
        ViewCase{"WiderAndTallerIsTheWholeScreen", 25, 132, 50, {{79, 22}}, 0, 0, 0},
        // At the start the prompt is near the top: the top rows are shown.
        ViewCase{"NewLinesNearTheTop", 25, 60, 20, {{2, 4}}, 0, 0, '^'},
        ViewCase{"NewLinesAtTheBottomOfTheCallersArea", 25, 60, 20, {{0, 10}, {0, 22}}, 5, 0, '^'},
        ViewCase{"TheViewMovesOnlyAsFarAsNeeded", 25, 60, 20, {{0, 22}, {0, 12}}, 5, 0, '^'},
        ViewCase{"AClearedScreenShowsItsTop", 25, 60, 20, {{0, 22}, {0, 0}}, 0, 0, '^'},
        ViewCase{"ACursorInTheStatusRowsMovesNothing", 25, 60, 20, {{0, 22}, {0, 23}, {70, 24}}, 5, 0, '^'},
        ViewCase{"AHiddenCursorMovesNothing", 25, 60, 20, {{0, 22}, {0, 25}}, 5, 0, '^'},
        ViewCase{"ColumnsFollowTheCursorRight", 25, 60, 20, {{67, 4}}, 0, 8, '^'},
        ViewCase{"ColumnsStayWhileTheCursorIsInView", 25, 60, 20, {{67, 4}, {20, 4}}, 0, 8, '^'},
        ViewCase{"ColumnsFollowTheCursorBackLeft", 25, 60, 20, {{67, 4}, {0, 5}}, 0, 0, '^'},
        ViewCase{"OnlyColumnsCut", 25, 60, 25, {{79, 10}}, 0, 20, '>'},
        ViewCase{"OneRowShort", 25, 80, 24, {{0, 22}}, 1, 0, '^'},
        ViewCase{"FiftyRowsOnThirty", 50, 80, 30, {{0, 47}}, 20, 0, '^'},
        ViewCase{"OnlyTheStatusRowsFit", 25, 80, 2, {{0, 10}}, 0, 0, '^'}),
    [](const ::testing::TestParamInfo<ViewCase>& i) { return std::string(i.param.what); });

TEST(Video, AViewSaysWhenItMoved) {
    ScreenView v;
    EXPECT_TRUE(view_place(v, 25, 60, 20, 0, 0));    // the first placing
    EXPECT_FALSE(view_place(v, 25, 60, 20, 5, 3));   // inside the view
    EXPECT_TRUE(view_place(v, 25, 60, 20, 0, 18));   // one row past it
    EXPECT_TRUE(view_place(v, 25, 80, 25, 0, 18));   // the terminal grew
    EXPECT_FALSE(view_place(v, 25, 80, 25, 0, 22));
}

}  // namespace
