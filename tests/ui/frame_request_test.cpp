// What a drawn frame asks of the frame loop: decorative animation only while
// something moves by itself, about ten frames a second while a progress bar
// shows, a few frames after a new screen, and nothing on a still screen.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "tests/support/imgui_headless.h"
#include "tests/support/recorded_commands.h"
#include "ui/frame_request.h"
#include "ui/launcher_ui.h"

namespace ondrel {

namespace {

struct Wish {
    bool animation;
    std::optional<double> after;
    bool inSteps = false;  // the animation moves only in steps (a next step named)
};

class FrameRequests : public ::testing::Test {
protected:
    FrameRequests() {
        launcherUi.setupFontsAndStyle(1.0f);
        view.gameSlug = "demo";
        view.gameName = "Demo";
        view.pendingBytes = 1000;
        takeFrameRequest();  // nothing left over from another test
    }

    // An art texture in place, so that the column is still (the name is
    // only recorded in the draw list; headless, nothing draws it).
    void withArt() { launcherUi.art().adopt("demo", Texture{.glName = 1, .width = 360, .height = 600}, 360, 600); }

    FrameRequest draw() {
        imgui.bareFrame([&] { launcherUi.drawFrame(commands, view, 980, 600); });
        return takeFrameRequest();
    }

    RecordedCommands commands;
    LauncherView view;  // what the frames show
    ImGuiHeadless imgui;
    LauncherUi launcherUi;
};

TEST_F(FrameRequests, EachScreenAsksForWhatMovesOnIt) {
    struct Case {
        const char* name;
        LauncherState state;
        bool art;
        double verified;  // fraction of the check done
        Wish settled;     // what every frame asks once the screen has settled
    };
    const Case cases[] = {
        {"ready with art: still", LauncherState::Ready, true, 0.0, {false, std::nullopt}},
        {"error with art: still", LauncherState::Error, true, 0.0, {false, std::nullopt}},
        {"ready with the placeholder: animated in steps", LauncherState::Ready, false, 0.0, {true, std::nullopt, true}},
        {"connecting beside the placeholder: the spinner moves smoothly", LauncherState::Connecting, false, 0.0,
         {true, std::nullopt}},
        {"connecting: the spinner", LauncherState::Connecting, true, 0.0, {true, std::nullopt}},
        {"checking: spinner and progress", LauncherState::Verifying, true, 0.5, {true, 0.1}},
        {"downloading: the progress line", LauncherState::Downloading, true, 0.0, {false, 0.1}},
    };
    for (const Case& c : cases) {
        if (c.art) withArt();
        view.verifyFraction = c.verified;
        view.state = c.state;
        view.failure = c.state == LauncherState::Error ? Failure{.kind = FailureKind::NoConnection} : Failure{};

        // The new screen and the two frames after it settle the layout.
        for (int i = 0; i < LauncherUi::kSettleFrames; ++i) {
            const FrameRequest settling = draw();
            ASSERT_TRUE(settling.after.has_value()) << c.name << ", frame " << i;
            EXPECT_EQ(*settling.after, 0.0) << c.name << ", frame " << i;
        }
        for (int i = 0; i < 2; ++i) {
            const FrameRequest r = draw();
            EXPECT_EQ(r.animation, c.settled.animation) << c.name;
            EXPECT_EQ(r.after, c.settled.after) << c.name;
            EXPECT_EQ(r.animationStep.has_value(), c.settled.inSteps) << c.name;
        }
        launcherUi = LauncherUi{};
        launcherUi.setupFontsAndStyle(1.0f);
    }
}

TEST_F(FrameRequests, ANewNoticeSettlesLikeANewScreen) {
    withArt();
    view.state = LauncherState::Ready;
    for (int i = 0; i < 3; ++i) draw();
    EXPECT_FALSE(draw().after.has_value());
    view.failure = Failure{.kind = FailureKind::NoLaunchProgram};
    EXPECT_EQ(draw().after, std::optional<double>(0.0));
    EXPECT_EQ(draw().after, std::optional<double>(0.0));
    EXPECT_FALSE(draw().after.has_value());
}

TEST_F(FrameRequests, HeldKeysAndAnActiveTextFieldAskForFrames) {
    imgui.warmUp();
    char text[16] = "abc";
    const auto field = [&] {
        imgui.frame([&] {
            ImGui::SetKeyboardFocusHere();
            ImGui::InputText("##t", text, sizeof text);
            requestInputFrames();
        });
        return takeFrameRequest();
    };
    field();
    // Active: the caret shows for 0.8 s after an edit or focus, then blinks.
    const FrameRequest caret = field();
    ASSERT_TRUE(caret.after.has_value());
    EXPECT_GT(*caret.after, 0.0);
    EXPECT_LE(*caret.after, 1.2);
    EXPECT_FALSE(caret.animation);

    imgui.key(ImGuiKey_Backspace, true);
    EXPECT_EQ(field().after, std::optional<double>(0.0));  // repeats on Dear ImGui's clock
    imgui.key(ImGuiKey_Backspace, false);
    field();

    // The field gone (its active state ends a frame later), nothing held: no frames wanted.
    imgui.frame([&] { requestInputFrames(); });
    takeFrameRequest();
    imgui.frame([&] { requestInputFrames(); });
    EXPECT_FALSE(takeFrameRequest().after.has_value());
}

}  // namespace

}  // namespace ondrel
