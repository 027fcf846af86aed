/*
 * Checks how TKestaParam turns a command line into handler calls, message boxes and a result.
 * parse() sets up a handler that logs each call as text, and the table test compares that log, the
 * return value and the boxes recorded by a scripted message service. Where a bad parameter should
 * end the program, a throwing terminator takes the place of the real one, so the end arrives as an
 * exception the test can catch.
 */
#include "platform/os/Terminator.h"
#include "platform/msg/ScriptedMessageService.h"
#include "shared/TKestaParam.h"

#include <gtest/gtest.h>

using kesta::TKestaParam;
namespace ui = kesta::ui;

namespace {

// Order matters: the expected calls name items by position, such as 3 for "/T" and 8 for "/Halt".
const QStringList kItems = {"/File", "/F", "/Trace", "/T", "/P", "/Path", "/Notimer", "/Nosplash", "/Halt"};

// What the handler saw: "index:argument" per call, and values it took.
struct ParseRun {
  QStringList calls;
  bool result = false;
};

// A handler like the programs': /File, /F, /P and /Path take a value,
// /Halt stops the parse.
ParseRun parse(const QStringList& args) {

  ParseRun run;
  TKestaParam p;
  p.setItems(kItems);
  p.setArguments(args);
  p.BadMessage = "Unknown: ";
  p.onMatch = [&](TKestaParam& s, bool& cont) {
    // The argument is logged as typed, not in the item's spelling, so "/fIlE" stays visible beside
    // index 0. A plain argument has index -1.
    QString call = QString::number(s.matchedIndex()) + ":" + s.currentArgument();
    const QString item = s.matchedIndex() >= 0 ? s.items().at(s.matchedIndex()) : QString();
    if (item == "/File" || item == "/F" || item == "/P" || item == "/Path") {
      QString v;
      // Takes the next argument as the value, even one that looks like a switch. With none left it
      // returns false and v holds the default, logged as "=missing:dflt".
      if (s.getArgument(v, "dflt", false, "Required argument missing "))
        call += "=" + v;
      else
        call += "=missing:" + v;
    }
    // Clearing cont ends the parse after this call and makes parse() return false.
    if (item == "/Halt") cont = false;
    run.calls << call;
  };
  run.result = p.parse();
  return run;
}

}  // namespace

TEST(KestaParam, PrettyForm) {
  TKestaParam p;
  const std::pair<const char*, const char*> cases[] = {
      {"/FILE", "/File"}, {"/file", "/File"}, {"/fIlE", "/File"}, {"kesta.INI", "Kesta.ini"},
      {"/", "/"},         {"", ""},           {"42", "42"},
  };
  // Only the first letter, after a slash if there is one, is upper case; text without letters
  // stays as it is.
  for (auto [in, out] : cases) EXPECT_EQ(p.PrettyParam(in), out) << in;
  // setItems() applies the same form, so items read back in it however they were given.
  p.setItems({"/PATH", "/nosplash"});
  EXPECT_EQ(p.items(), (QStringList{"/Path", "/Nosplash"}));
}

TEST(KestaParam, MatchingTable) {
  struct Case {
    const char* name;
    QStringList args;
    // A path with further slashes, such as "/srv/kesta/KestaSys.ini", counts as a plain argument,
    // whereas "/Bogus" draws a message and no call.
    QStringList calls;
    bool result;
    QStringList boxes;  // caption|text of each message shown
  } cases[] = {
      {"case variants", {"/FILE", "a.ini", "/file", "b.ini", "/fIlE", "c.ini"},
       {"0:/FILE=a.ini", "0:/file=b.ini", "0:/fIlE=c.ini"}, true, {}},
      {"plain arguments", {"Kesta.ini", "42"}, {"-1:Kesta.ini", "-1:42"}, true, {}},
      {"lone switch character", {"/"}, {}, true, {"Invalid Argument|Unknown: /"}},
      {"unknown switch goes on", {"/Bogus", "/T"}, {"3:/T"}, true, {"Invalid Argument|Unknown: /Bogus"}},
      {"posix path is plain", {"/srv/kesta/KestaSys.ini"}, {"-1:/srv/kesta/KestaSys.ini"}, true, {}},
      {"posix path as a value", {"/P", "/srv/kesta"}, {"4:/P=/srv/kesta"}, true, {}},
      {"value that looks like a switch", {"/F", "/T", "/T"}, {"1:/F=/T", "3:/T"}, true, {}},
      {"value missing at the end", {"/T", "/path"}, {"3:/T", "5:/path=missing:dflt"}, true,
       {"Required Argument Missing|Required argument missing /Path"}},
      {"empty command line", {}, {}, true, {}},
      {"handler stops the parse", {"/Halt", "/T"}, {"8:/Halt"}, false, {}},
  };
  for (const Case& c : cases) {
    ui::ScopedMessageScript script;
    // The script is matched by caption, the part before the bar; the text after it is compared
    // below.
    for (const QString& b : c.boxes) script->expect(b.section('|', 0, 0), ui::OK);
    const ParseRun run = parse(c.args);
    EXPECT_EQ(run.calls, c.calls) << c.name;
    EXPECT_EQ(run.result, c.result) << c.name;
    EXPECT_TRUE(script->satisfied()) << c.name << ": " << script->report().toStdString();
    const auto shown = script->shown();
    // Bounded by both lists, so that a wrong number of boxes fails through satisfied() and not by
    // an index out of range.
    for (size_t i = 0; i < shown.size() && i < size_t(c.boxes.size()); ++i)
      EXPECT_EQ(shown[i].request.text, c.boxes[int(i)].section('|', 1)) << c.name;
  }
}

TEST(KestaParam, MissingHandlerAndHaltOnBadParameter) {
  {
    ui::ScopedMessageScript script;
    script->expect("Missing Property", ui::OK);
    TKestaParam p;
    p.setArguments({"/T"});
    // Without a handler the parse shows its message and returns false.
    EXPECT_FALSE(p.parse());
    EXPECT_TRUE(script->satisfied()) << script->report().toStdString();
    EXPECT_EQ(script->shown().at(0).request.text, "You must specify an onMatch event to parse.");
  }
  {
    ui::ScopedMessageScript script;
    script->expect("Invalid Argument", ui::OK);
    // Replaces the real program end with an exception; the old terminator is put back below so
    // that later tests do not inherit this one.
    auto old = kesta::os::setTerminator(kesta::os::throwingTerminator());
    TKestaParam p;
    p.setItems(kItems);
    p.setArguments({"/Nope", "/T"});
    p.haltOnBadParameter = true;
    int calls = 0;
    p.onMatch = [&](TKestaParam&, bool&) { ++calls; };
    EXPECT_THROW(p.parse(), kesta::os::ProgramHalted);
    // The halt comes at "/Nope", so the valid "/T" after it never reaches the handler.
    EXPECT_EQ(calls, 0);
    kesta::os::setTerminator(old);
    EXPECT_TRUE(script->satisfied()) << script->report().toStdString();
  }
  {
    // A missing value with halt set ends the program after the message.
    ui::ScopedMessageScript script;
    script->expect("Required Argument Missing", ui::OK);
    auto old = kesta::os::setTerminator(kesta::os::throwingTerminator());
    TKestaParam p;
    p.setItems(kItems);
    p.setArguments({"/F"});
    p.onMatch = [&](TKestaParam& s, bool&) {
      QString v;
      // The third argument asks for a halt when the value is missing, as it is here with "/F"
      // last; the exception passes through the handler and out of parse().
      s.getArgument(v, "", true, "Required argument missing ");
    };
    EXPECT_THROW(p.parse(), kesta::os::ProgramHalted);
    kesta::os::setTerminator(old);
    EXPECT_TRUE(script->satisfied()) << script->report().toStdString();
  }
}
