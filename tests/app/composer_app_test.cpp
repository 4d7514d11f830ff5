// The composers, editing and the emoji picker, driven through a whole ChatApp frame by frame.
#include <cairo.h>

#include <algorithm>
#include <cmath>

#include "model/drafts.h"
#include "runtime/ui/button.h"
#include "runtime/ui/document_target.h"
#include "tests/app/app_fixture.h"
#include "views/emoji_picker.h"

namespace chat {
namespace {

using kivo_ui::Color;
using kivo_ui::Key;
using kivo_ui::launch::shot_frame::ShotFrame;
using testing::AppFixture;

// Reads the draft straight from the app's document rather than from a text field, so a check
// proves what was stored; a thread's key is the channel id, "::t::" and the thread root, as in
// "c_crit::t::m_concept".
std::string draft(AppFixture& f, std::string_view key) { return read_draft(f.app.document(), key); }

// Counts every message in model.all_messages with this channel; tests compare it before and after
// an action to show that nothing was sent.
size_t count_in(AppFixture& f, const std::string& channel) {
  return size_t(std::count_if(f.st().model.all_messages.begin(), f.st().model.all_messages.end(),
                              [&](const Message& m) { return m.channel == channel; }));
}

// Collects the rect of every hit region of the last frame whose control equals `control`, payload
// included; an empty result means the control was not drawn.
std::vector<kivo_ui::Rect> regions_of(AppFixture& f, const ChatControl& control) {
  std::vector<kivo_ui::Rect> out;
  for (const auto& r : f.st().hits.regions)
    if (r.control == control) out.push_back(r.rect);
  return out;
}

// Compares only the variant index, so every region of one control kind counts, whatever its
// payload.
size_t count_of(AppFixture& f, size_t index) {
  return size_t(std::count_if(f.st().hits.regions.begin(), f.st().hits.regions.end(),
                              [&](const HitRegion& r) { return r.control.index() == index; }));
}

// A default-built T inside a ChatControl exists only to learn its variant index, so T must be
// default-constructible.
template <typename T>
size_t count_of(AppFixture& f) {
  return count_of(f, ChatControl{T{}}.index());
}

// The topmost region of a control kind whatever its payload.
template <typename T>
const HitRegion* last_of(AppFixture& f) {
  // Scans from the back, so the region added last wins.
  const auto& regions = f.st().hits.regions;
  for (auto it = regions.rbegin(); it != regions.rend(); ++it)
    if (std::holds_alternative<T>(it->control)) return &*it;
  // With no match the test is marked failed but keeps running; returning a static default region
  // lets callers dereference the result without crashing.
  ADD_FAILURE() << "no region";
  static HitRegion none;
  return &none;
}

// The colour drawn at a logical point of an opaque frame.
Color pixel(const ShotFrame& frame, kivo_ui::Point p) {
  // Flushing makes pending drawing visible in the image data before it is read.
  cairo_surface_t* s = frame.surface();
  cairo_surface_flush(s);
  const unsigned char* row = cairo_image_surface_get_data(s) + cairo_image_surface_get_stride(s) * int(p.y);
  // In Cairo's ARGB32 format each pixel is one native-endian 32-bit word, so alpha is the top byte
  // and blue the lowest on any byte order.
  uint32_t argb = reinterpret_cast<const uint32_t*>(row)[int(p.x)];
  // Alpha is dropped and set to 1, which only fits an opaque frame; for example 0xff336699 gives
  // red 0x33/255 = 0.2.
  return {((argb >> 16) & 0xff) / 255.f, ((argb >> 8) & 0xff) / 255.f, (argb & 0xff) / 255.f, 1};
}

// Allows up to 2.5/255 per channel, so one or two 8-bit rounding steps between the float colour
// and the stored byte still pass.
void expect_colour(Color got, Color want, const char* what) {
  EXPECT_NEAR(got.r, want.r, 2.5 / 255) << what;
  EXPECT_NEAR(got.g, want.g, 2.5 / 255) << what;
  EXPECT_NEAR(got.b, want.b, 2.5 / 255) << what;
}

// One frame of `app` in another window size.
void run_in(ShotFrame& frame, ChatApp& app) {
  // Sync, layout and draw run in that order; a failed layout ends only this helper, because an
  // ASSERT in a void function returns from that function, not from the calling test.
  frame.sync(app);
  ASSERT_TRUE(frame.layout(app).ok());
  frame.draw(app);
}

// --- sending ---

TEST(ComposerSend, BlankDraftSendsNothingAndStays) {
  AppFixture f;
  size_t before = count_in(f, "c_crit");
  // Spaces only: the blank check must treat whitespace as empty while the draft keeps it exactly
  // as typed.
  f.type("   ");
  ASSERT_EQ(draft(f, "c_crit"), "   ");
  // Both Enter and the Send button are tried, so neither path may send a blank message.
  f.key(Key::Enter);
  f.click(*f.centre_of(control::Send{}));
  EXPECT_EQ(count_in(f, "c_crit"), before);
  EXPECT_EQ(draft(f, "c_crit"), "   ");
  EXPECT_EQ(f.st().fields.main.text(), "   ");
}

TEST(ComposerSend, EnterSendsTheDraftWithMentionsAndClearsIt) {
  AppFixture f;
  // Offset 120 and not at the bottom, so the checks below prove that sending jumps back to the
  // newest message.
  f.st().view.scroll = {120, 0, false};
  f.type("ping @Lena Brook ");
  f.key(Key::Enter);
  const Message& sent = f.st().model.messages.back();
  EXPECT_EQ(sent.text, "ping @Lena Brook ");  // sent as written, not trimmed
  EXPECT_EQ(sent.author, "u_me");
  EXPECT_TRUE(sent.is_top_level());
  ASSERT_EQ(sent.mentions.size(), 1u);
  EXPECT_EQ(sent.mentions[0].user, "u_lena");
  // "ping " is five bytes, so the mention starts at the '@', byte 5.
  EXPECT_EQ(sent.mentions[0].start, 5u);
  EXPECT_EQ(draft(f, "c_crit"), "");
  EXPECT_EQ(f.st().fields.main.text(), "");
  EXPECT_TRUE(f.st().view.scroll.at_bottom);
  EXPECT_EQ(f.st().view.scroll.offset, 0);
}

TEST(ComposerSend, ShiftEnterBreaksTheLineInsteadOfSending) {
  AppFixture f;
  size_t before = count_in(f, "c_crit");
  f.type("one");
  // With Shift, Enter inserts a newline, so the draft becomes "one\ntwo" and nothing is sent.
  f.key(Key::Enter, {.shift = true});
  f.type("two");
  EXPECT_EQ(count_in(f, "c_crit"), before);
  EXPECT_EQ(draft(f, "c_crit"), "one\ntwo");
}

TEST(ComposerSend, ThreadComposerRepliesToTheOpenThread) {
  AppFixture f;
  ASSERT_EQ(f.st().view.open_thread, "m_concept");
  // The thread composer is focused by activating its control, and a frame is run before any key is
  // sent.
  f.app.activate(control::FocusThread{});
  f.run_frame();
  f.key(Key::Up);  // on the empty thread composer: the local user's newest reply in the thread
  ASSERT_TRUE(f.st().view.editing);
  EXPECT_EQ(f.message(*f.st().view.editing)->text, "Perfect, that keeps the audio-only state legible.");
  f.key(Key::Escape);
  EXPECT_TRUE(f.st().fields.main.focused());  // editing hands the focus back to the main composer
  // Focus is activated again because Escape left the main composer focused.
  f.app.activate(control::FocusThread{});
  f.run_frame();
  f.type("a reply");
  // Typing in the thread composer writes only the thread's draft; the channel's own draft stays
  // empty.
  EXPECT_EQ(draft(f, "c_crit::t::m_concept"), "a reply");
  EXPECT_EQ(draft(f, "c_crit"), "");
  f.key(Key::Enter);
  const Message& sent = f.st().model.messages.back();
  EXPECT_EQ(sent.text, "a reply");
  EXPECT_EQ(sent.parent, "m_concept");
  EXPECT_EQ(draft(f, "c_crit::t::m_concept"), "");
}

TEST(ComposerSendButton, DisabledWhileTheTextIsBlank) {
  AppFixture f;
  const auto& theme = f.frame.theme();
  // The two buttons differ only in `disabled`; the ASSERT makes sure the colour check below can
  // tell them apart.
  kivo_ui::Button enabled{"➤", kivo_ui::ButtonStyle::Primary}, disabled = enabled;
  disabled.disabled = true;
  ASSERT_NE(enabled.fill_color(theme), disabled.fill_color(theme));
  // Empty, spaces with a newline, and one real character; blank here means only spaces and
  // newlines.
  for (const char* text : {"", "  \n ", "x"}) {
    f.st().fields.main.set_text(text);
    // Drawing alone refreshes both the pixels and the Send region read just below.
    f.frame.draw(f.app);
    auto rects = regions_of(f, control::Send{});
    ASSERT_EQ(rects.size(), 1u);
    bool blank = std::string_view(text).find_first_not_of(" \n") == std::string_view::npos;
    // Samples 6 px in from the button's left edge at mid-height and compares with the fill of the
    // matching button state.
    expect_colour(pixel(f.frame, {rects[0].x + 6, rects[0].center().y}),
                  (blank ? disabled : enabled).fill_color(theme), text);
  }
}

// --- drafts ---

TEST(ComposerDraft, StaysWithItsConversationAndOutlivesTheApp) {
  // An in-memory document shared by both app objects plays the part of lasting storage.
  kivo_ui::doc::MemoryDocumentTarget doc;
  AppFixture a;
  // The document is attached before the first frame runs.
  a.frame.context().document = &doc;
  a.run_frame();
  a.type("half a thought");
  a.app.activate(control::Channel{"c_frontend"});
  a.run_frame();
  EXPECT_EQ(a.st().fields.main.text(), "");
  // The placeholder names the channel now shown.
  EXPECT_EQ(a.st().fields.main.placeholder(), "Message #frontend");
  a.type("elsewhere");
  a.app.activate(control::Channel{"c_crit"});
  a.run_frame();
  EXPECT_EQ(a.st().fields.main.text(), "half a thought");

  AppFixture b;  // a new application object over the same document
  b.frame.context().document = &doc;
  b.run_frame();
  // The new app opens on c_crit again, so the text shown proves the draft was restored from the
  // document.
  ASSERT_EQ(b.st().view.current_channel, "c_crit");
  EXPECT_EQ(b.st().fields.main.text(), "half a thought");
  b.app.activate(control::Channel{"c_frontend"});
  b.run_frame();
  // c_frontend's draft was stored even though that channel was left by switching away rather than
  // by sending.
  EXPECT_EQ(b.st().fields.main.text(), "elsewhere");
}

// --- editing ---

TEST(ComposerEdit, UpOnAnEmptyComposerEditsTheNewestOwnMessage) {
  AppFixture f;
  // In a non-empty composer Up only moves the caret, here to the start.
  f.type("x");
  f.key(Key::Up);
  EXPECT_FALSE(f.st().view.editing);
  EXPECT_EQ(f.st().fields.main.cursor_pos(), 0u);  // the caret moved as usual instead
  // Delete at position 0 removes the "x" after the caret and empties the field.
  f.key(Key::Delete);
  ASSERT_EQ(f.st().fields.main.text(), "");
  f.key(Key::Up);
  // m_me2 is the fixture's newest message by the local user.
  ASSERT_EQ(f.st().view.editing, "m_me2");
  EXPECT_EQ(f.st().fields.edit.text(), f.message("m_me2")->text);
  // The caret is placed at the end of the message, counted in bytes.
  EXPECT_EQ(f.st().fields.edit.cursor_pos(), f.message("m_me2")->text.size());
  EXPECT_TRUE(f.st().fields.edit.focused());
  EXPECT_FALSE(f.st().fields.main.focused());
  // Once editing starts, the edit field, Save and Cancel are each drawn as exactly one region.
  EXPECT_EQ(regions_of(f, control::FocusEdit{}).size(), 1u);
  EXPECT_EQ(regions_of(f, control::EditSave{}).size(), 1u);
  EXPECT_EQ(regions_of(f, control::EditCancel{}).size(), 1u);
}

TEST(ComposerEdit, SaveCancelAndEmptySave) {
  // Each case gives the text put into the edit field, the control that ends the edit, and whether
  // the message should change.
  struct Case {
    const char* name;
    const char* text;
    ChatControl end;
    bool changes;
  } cases[] = {
      {"empty save", " \n  ", control::EditSave{}, false},
      {"cancel", "thrown away", control::EditCancel{}, false},
      {"save", "better words", control::EditSave{}, true},
  };
  // Each case uses a fresh fixture, so one case's edit cannot leak into the next.
  for (const auto& c : cases) {
    AppFixture f;
    Message before = *f.message("m_me2");
    f.key(Key::Up);
    ASSERT_EQ(f.st().view.editing, "m_me2") << c.name;
    // The text is set on the field directly, bypassing key events.
    f.st().fields.edit.set_text(c.text);
    f.click(*f.centre_of(c.end));
    EXPECT_FALSE(f.st().view.editing) << c.name;
    EXPECT_EQ(f.st().fields.edit.text(), "") << c.name;
    const Message& after = *f.message("m_me2");
    // A whitespace-only save leaves the message as it was, the same as a cancel.
    EXPECT_EQ(after.text, c.changes ? c.text : before.text) << c.name;
    // Only a real save sets the edited mark.
    EXPECT_EQ(after.edited, c.changes) << c.name;
  }
}

TEST(ComposerEdit, EnterSavesAndEscapeCancels) {
  AppFixture f;
  f.key(Key::Up);
  f.st().fields.edit.set_text("via keys");
  // Enter in the edit field saves, and editing ends.
  f.key(Key::Enter);
  EXPECT_FALSE(f.st().view.editing);
  EXPECT_EQ(f.message("m_me2")->text, "via keys");
  f.key(Key::Up);
  f.st().fields.edit.set_text("not this");
  // Escape throws the new text away and hands the focus to the main composer.
  f.key(Key::Escape);
  EXPECT_FALSE(f.st().view.editing);
  EXPECT_EQ(f.message("m_me2")->text, "via keys");
  EXPECT_TRUE(f.st().fields.main.focused());
}

// --- emoji picker ---

TEST(EmojiPicker, FromTheComposerInsertsAtTheCaretAndSavesTheDraft) {
  AppFixture f;
  f.type("ab");
  // With "ab" typed, Left puts the caret between a and b.
  f.key(Key::Left);
  // Clicks the topmost composer emoji region, whatever anchor it carries.
  f.click(last_of<control::ComposerEmoji>(f)->rect.center());
  ASSERT_TRUE(f.st().view.emoji.open);
  EXPECT_STREQ(emoji_picker_title(f.st().view.emoji), "Emoji");
  // Counts choices by kind only, whatever their emoji.
  EXPECT_EQ(count_of<control::EmojiChoice>(f), 6u + 4 * 12);
  f.click(*f.centre_of(control::EmojiChoice{"🎉"}));
  EXPECT_FALSE(f.st().view.emoji.open);
  // The emoji lands at the caret, the picker closes, and the draft is stored at once.
  EXPECT_EQ(f.st().fields.main.text(), "a🎉b");
  EXPECT_EQ(draft(f, "c_crit"), "a🎉b");
}

TEST(EmojiPicker, GoesIntoTheFieldThatHasTheFocus) {
  AppFixture f;
  // Opens the picker at an arbitrary anchor and picks an emoji by activation alone, with no
  // pointer events, then runs a frame.
  auto choose = [&](const char* emoji) {
    f.app.activate(control::ComposerEmoji{{400, 400}});
    f.app.activate(control::EmojiChoice{emoji});
    f.run_frame();
  };
  f.key(Key::Up);
  ASSERT_EQ(f.st().view.editing, "m_me2");
  f.st().fields.edit.set_text("fixed");
  // While a message is being edited, the emoji goes into the edit field.
  choose("✅");
  EXPECT_EQ(f.st().fields.edit.text(), "fixed✅");
  // Escape ends the edit before the rename part of the test.
  f.key(Key::Escape);

  // Gives the main composer a draft that the rename step must leave alone.
  f.type("draft");
  // Adding a channel starts renaming it.
  f.app.activate(control::AddChannel{"ws_acme", "cat_acme_main"});
  f.run_frame();
  ASSERT_TRUE(f.st().view.renaming);
  f.st().fields.rename.set_text("ship");
  choose("🚀");
  EXPECT_EQ(f.st().fields.rename.text(), "ship🚀");
  // The pick went into the rename field, and the main composer and its draft are untouched.
  EXPECT_EQ(draft(f, "c_crit"), "draft");
  EXPECT_EQ(f.st().fields.main.text(), "draft");
}

TEST(EmojiPicker, WithAReactionTargetTogglesTheReaction) {
  AppFixture f;
  // True when the local user appears exactly once among the 👍 reactors on m_me2.
  auto mine = [&] {
    for (const auto& r : f.message("m_me2")->reactions)
      if (r.emoji == "👍") return std::count(r.users.begin(), r.users.end(), "u_me") == 1;
    return false;
  };
  // The same pick twice: the first adds the reaction and the second removes it.
  for (bool expected : {true, false}) {
    // With a target message the picker is titled "Add reaction" instead of "Emoji".
    f.app.activate(control::AddReaction{"m_me2", {600, 300}});
    f.run_frame();
    EXPECT_STREQ(emoji_picker_title(f.st().view.emoji), "Add reaction");
    f.click(*f.centre_of(control::EmojiChoice{"👍"}));
    EXPECT_FALSE(f.st().view.emoji.open);
    EXPECT_EQ(mine(), expected);
    // A reaction pick never writes into the composer.
    EXPECT_EQ(f.st().fields.main.text(), "");
  }
}

TEST(EmojiPicker, NearTheRightEdgeOfANarrowWindowStartsAt272) {
  AppFixture f;
  // A separate 600×800 frame with the light theme, drawn over the same app.
  ShotFrame narrow{600, 800, kivo_ui::Theme::light()};
  run_in(narrow, f.app);
  // Activates the topmost composer emoji control with its own payload, so the picker opens at that
  // control's anchor.
  f.app.activate(last_of<control::ComposerEmoji>(f)->control);
  ASSERT_TRUE(f.st().view.emoji.open);
  // The anchor lies right of 272, so the panel's left at 272, checked below, is not simply the
  // anchor's x.
  EXPECT_GT(f.st().view.emoji.anchor.x, 272);
  // A second frame lays out the now open picker.
  run_in(narrow, f.app);
  // Tracks the smallest x of any emoji choice, which is the grid's left edge.
  float left = 1e9f;
  for (const auto& r : f.st().hits.regions)
    if (std::holds_alternative<control::EmojiChoice>(r.control)) left = std::min(left, r.rect.x);
  EXPECT_FLOAT_EQ(left, 272 + 12 + 2);  // the panel's left, the grid's inset and half the cell gap
}

// --- permissions ---

TEST(ComposerReadOnly, StripInPlaceOfTheComposer) {
  AppFixture f;
  f.type("kept");
  // The draft was typed before writing was denied.
  f.st().permissions.deny(kivo_ui::permissions::PermissionKind::WriteDocument);
  f.run_frame();
  // None of the composer's controls is drawn: field, Send, Attach and emoji.
  EXPECT_EQ(count_of<control::FocusMain>(f), 0u);
  EXPECT_EQ(count_of<control::Send>(f), 0u);
  EXPECT_EQ(count_of<control::Attach>(f), 0u);
  EXPECT_EQ(count_of<control::ComposerEmoji>(f), 0u);
  // The composer area now holds the strip.
  kivo_ui::Rect strip = f.st().view.regions.composer;
  const auto& theme = f.frame.theme();
  // Samples 8 px in from the strip's left at mid-height; the colour is the accent lifted by 0.35.
  expect_colour(pixel(f.frame, {strip.x + 8, strip.center().y}), theme.lift(theme.accent, 0.35f), "strip");
  size_t before = count_in(f, "c_crit");
  // Typing, Enter, Send and Up are all tried while read-only; none changes the draft, the messages
  // or the editing state.
  f.type(" more");
  f.key(Key::Enter);
  f.app.activate(control::Send{});
  f.run_frame();
  EXPECT_EQ(draft(f, "c_crit"), "kept");
  EXPECT_EQ(count_in(f, "c_crit"), before);
  f.key(Key::Up);
  EXPECT_FALSE(f.st().view.editing);
}

}  // namespace
}  // namespace chat
