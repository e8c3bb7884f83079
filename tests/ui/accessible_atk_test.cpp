// The objects a screen reader gets through ATK: an entry's text and caret in
// characters (not bytes: Cyrillic takes two each), its edits turned into the
// whole new text the frame loop types in, and a grabbed focus asked for.
#include <gtest/gtest.h>
#include <atk/atk.h>

#include <string>
#include <vector>

#include "ui/accessible_atk.h"

namespace ondrel {

namespace {

constexpr ImGuiID kEntryId = 42;

// Requests and drawn nodes go through calls that outlast a single test, so the fixture installs
// its handler before each test and takes everything down after it.
class AccessibleAtkTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The handler captures this fixture, so TearDown has to replace it before the fixture is
        // destroyed; otherwise a later request would write into a dead vector.
        setAccessibleRequests([this](AccessibleRequest request) { asked.push_back(std::move(request)); });
    }
    void TearDown() override {
        if (object) g_object_unref(object);
        setAccessibleRequests({});
        // Showing an empty list keeps this test's control from staying in the accessible tree for
        // the next one.
        showAccessibleNodes({}, ImVec2(0, 0), {});
    }

    // The window's one object: a control of `role` holding `text`.
    AtkObject* show(ControlRole role, const std::string& text, int caret = 0, bool enabled = true) {
        DrawnControl control;
        control.role = role;
        control.name = "Ограничение скорости";
        // A label gets id 0, which the focus test relies on: there is no control to ask focus for.
        control.id = role == ControlRole::Label ? 0 : kEntryId;
        control.enabled = enabled;
        control.caret = caret;
        showAccessibleNodes({AccessibleNode{control, text}}, ImVec2(0, 0), {});
        // Both ref_accessible_child calls hand back a reference the caller must drop: the window's
        // goes at the end of this function, the child's is kept in the fixture.
        AtkObject* window = atk_object_ref_accessible_child(accessibleApplication(), 0);
        // Releasing the previous object lets a test call show repeatedly, but a pointer from an
        // earlier call must not be used afterwards.
        if (object) g_object_unref(object);
        object = atk_object_ref_accessible_child(window, 0);
        g_object_unref(window);
        return object;
    }

    // What the one request asked for, "" when there was none or more.
    std::string askedText() const {
        // Anything but exactly one SetText for the entry gives the request count in parentheses,
        // so a failed comparison shows how many arrived.
        if (asked.size() != 1 || asked[0].kind != AccessibleRequest::Kind::SetText || asked[0].id != kEntryId) {
            return "(" + std::to_string(asked.size()) + " requests)";
        }
        return asked[0].text;
    }

    // An owned reference, replaced by show and released in TearDown; callers of show only borrow
    // it.
    AtkObject* object = nullptr;
    std::vector<AccessibleRequest> asked;
};

// Takes ownership of a string ATK allocated, copying it before the free; null becomes a visible
// marker, since std::string can't be built from it.
std::string taken(gchar* text) {
    std::string s = text ? text : "(null)";
    g_free(text);
    return s;
}

TEST_F(AccessibleAtkTest, EntryReadsInCharacters) {
    AtkText* text = ATK_TEXT(show(ControlRole::TextEntry, "/home/юзер Игры", 3));
    // Six characters of "/home/", four letters, a space and four letters make 15, though the UTF-8
    // text is 23 bytes.
    EXPECT_EQ(atk_text_get_character_count(text), 15);
    EXPECT_EQ(atk_text_get_caret_offset(text), 3);
    EXPECT_EQ(taken(atk_text_get_text(text, 0, -1)), "/home/юзер Игры");
    EXPECT_EQ(taken(atk_text_get_text(text, 6, 10)), "юзер");
    // An end past the text is cut to its length, so 11 to 99 gives the last four letters.
    EXPECT_EQ(taken(atk_text_get_text(text, 11, 99)), "Игры");
    EXPECT_EQ(atk_text_get_character_at_offset(text, 7), g_utf8_get_char("з"));
    // Offset 15 is one past the last character, and reads as 0.
    EXPECT_EQ(atk_text_get_character_at_offset(text, 15), 0u);
    struct Case {
        gint offset;
        AtkTextGranularity granularity;
        std::string expected;
        gint start, end;
    };
    // Words here break at the space and not at the slash, so offset 7 inside the path gives the
    // range 0 to 10.
    const Case cases[] = {
        {7, ATK_TEXT_GRANULARITY_CHAR, "з", 7, 8},
        {7, ATK_TEXT_GRANULARITY_WORD, "/home/юзер", 0, 10},
        {12, ATK_TEXT_GRANULARITY_WORD, "Игры", 11, 15},
        {12, ATK_TEXT_GRANULARITY_LINE, "/home/юзер Игры", 0, 15},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        // Starting from -1, which no case expects, exposes a call that leaves the range unset.
        gint start = -1, end = -1;
        EXPECT_EQ(taken(atk_text_get_string_at_offset(text, c.offset, c.granularity, &start, &end)), c.expected);
        EXPECT_EQ(start, c.start);
        EXPECT_EQ(end, c.end);
    }
}

TEST_F(AccessibleAtkTest, EditsAskForTheWholeNewText) {
    struct Case {
        const char* name;
        std::string held;
        void (*edit)(AtkEditableText*);
        std::string expected;
    };
    const Case cases[] = {
        {"set", "3", [](AtkEditableText* e) { atk_editable_text_set_text_contents(e, "7"); }, "7"},
        {"insert before", "2",
         [](AtkEditableText* e) {
             gint at = 0;
             // Length -1 means up to the terminating null; the position is read as the insertion
             // point and moved past the inserted text, here from 0 to 1.
             atk_editable_text_insert_text(e, "1", -1, &at);
             EXPECT_EQ(at, 1);
         },
         "12"},
        {"insert among Cyrillic", "абвг",
         [](AtkEditableText* e) {
             gint at = 3;
             atk_editable_text_insert_text(e, "ыы", 2, &at);  // two bytes: one letter
             EXPECT_EQ(at, 4);
         },
         "абвыг"},
        {"insert past the end", "аб",
         [](AtkEditableText* e) {
             gint at = 99;
             atk_editable_text_insert_text(e, "в", -1, &at);
         },
         "абв"},
        {"delete inside", "абвг", [](AtkEditableText* e) { atk_editable_text_delete_text(e, 1, 3); }, "аг"},
        {"delete to the end", "абвг", [](AtkEditableText* e) { atk_editable_text_delete_text(e, 2, -1); }, "аб"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Requests pile up in the vector, and askedText accepts only one, so each case starts
        // empty.
        asked.clear();
        c.edit(ATK_EDITABLE_TEXT(show(ControlRole::TextEntry, c.held)));
        EXPECT_EQ(askedText(), c.expected);
    }
}

// A disabled entry takes no edit; a control's focus is asked for by its id,
// a text line has none to take.
TEST_F(AccessibleAtkTest, EditsAndFocusOnlyWhereTheyCanLand) {
    atk_editable_text_set_text_contents(ATK_EDITABLE_TEXT(show(ControlRole::TextEntry, "3", 0, false)), "7");
    EXPECT_TRUE(asked.empty());
    EXPECT_TRUE(atk_component_grab_focus(ATK_COMPONENT(show(ControlRole::TextEntry, "3"))));
    // Stops the test here if nothing was asked, as the next lines index the first element.
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].kind, AccessibleRequest::Kind::Focus);
    EXPECT_EQ(asked[0].id, kEntryId);
    // Drops the entry's focus request so the last check counts only what the label causes.
    asked.clear();
    AtkObject* label = show(ControlRole::Label, "");
    EXPECT_FALSE(atk_component_grab_focus(ATK_COMPONENT(label)));
    EXPECT_FALSE(ATK_IS_TEXT(label));  // its words are its name
    EXPECT_TRUE(asked.empty());
}

}  // namespace

}  // namespace ondrel
