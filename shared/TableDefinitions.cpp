/*
 * Holds the table definitions of the Log and Lookups databases as data and derives the other
 * results from them. The Table builder collects fields, notes and indexes into a TableInfo, and
 * two functions build one list per database. Those lists are created once, on first use, and then
 * shared by the name lookups, by createTables(), which turns them into real tables, and by
 * tablesMarkdown(), which describes them as a document. A change to a definition therefore changes
 * both the tables that get created and the generated text.
 */
#include "shared/TableDefinitions.h"

#include "platform/engine/Database.h"

#include <cctype>
#include <sstream>

namespace kesta {

using engine::FieldType;
using engine::IndexDef;

namespace {

// Builds a TableInfo field by field, in field order.
class Table {
 public:
  Table(std::string name, std::string database, std::string role) {
    t_.name = std::move(name);
    t_.database = std::move(database);
    t_.role = std::move(role);
  }

  Table& text(const std::string& name, int size, const std::string& note = {}, bool required = false) {
    return add(name, FieldType::String, size, note, required);
  }
  // Passes 0 as the size, since the types given here take no length; a text field goes through
  // text(), which needs one.
  Table& field(const std::string& name, FieldType type, const std::string& note = {}, bool required = false) {
    return add(name, type, 0, note, required);
  }
  // The primary index has an empty name and is marked unique. It is also marked as sensitive to
  // letter case, so key values that differ only in case are different keys, unlike in the indexes
  // built with caseInsensitive set.
  Table& primary(std::vector<std::string> fields) {
    t_.def.indexes.push_back(IndexDef{"", true, true, false, std::move(fields)});
    return *this;
  }
  Table& index(const std::string& name, std::vector<std::string> fields, bool unique = false,
               bool caseInsensitive = false) {
    t_.def.indexes.push_back(IndexDef{name, false, unique, caseInsensitive, std::move(fields)});
    return *this;
  }
  // A lookup table: the value itself first, "_INACTIVE" and "_ALL_IDX".
  Table& inactiveFlag() {
    return field("_INACTIVE", FieldType::SmallInt, "blank or 0: active; 1: inactive (kept in old requests, no longer offered)");
  }
  // Takes the table's first field as the value column, so the value must have been added before
  // this call, and as the first field; with no field yet, front() would be undefined behaviour.
  // For Status the index becomes ("_INACTIVE", "_Status"), which puts the active values together
  // and sorts them by value without regard to letter case.
  Table& allIndex() {
    return index("_ALL_IDX", {"_INACTIVE", t_.def.fields.front().name}, false, true);
  }

  // Ends the chain. The definition is validated while it is still complete, then moved out, so the
  // builder must not be used again afterwards.
  TableInfo done() {
    t_.def.validate();
    return std::move(t_);
  }

 private:
  // Both text() and field() end here, so that each field gets exactly one note, even an empty one.
  // noteOf() relies on this: the note of field 3 is notes[3]. A field pushed into the definition
  // by another route would shift the notes of the fields after it.
  Table& add(const std::string& name, FieldType type, int size, const std::string& note, bool required) {
    t_.def.fields.push_back(engine::FieldDef{name, type, size, required});
    t_.notes.push_back(note);
    return *this;
  }
  TableInfo t_;
};

// Serves both as the name of the database and as the name of its main table.
constexpr const char* kLog = "Log";
constexpr const char* kLookups = "Lookups";

// The order of the entries is the order in which the tables are created and documented. Every
// entry must name the same database, because tablesMarkdown() takes the heading for the whole list
// from its first table.
std::vector<TableInfo> makeLogTables() {
  std::vector<TableInfo> v;
  const std::string person = "person (a user ID of People)";

  // Person fields and "_PRIORITY" are indexed so that a range with the person
  // (or nothing) fixed, "_CLOSE_DATE" blank in both bounds and "_PRIORITY"
  // from empty to "Z" holds exactly the open work requests of that person.
  // The person indexes ignore letter case, as user IDs do.
  v.push_back(Table(kLog, kLog, "one record per work request")
                  .field("_ID", FieldType::Integer, "the work request's number; the primary key", true)
                  .text("_Title", width::Title, "title")
                  .text("_AUTHOR", width::UserId, person + ": author of the work request")
                  .text("_OWNER", width::UserId, person + ": responsible for resolution")
                  .text("_CO_OWNER", width::UserId, person + ": assisting the owner (partner)")
                  .text("_CLOSED_BY", width::UserId, person + ": responsible for closure")
                  .text("_STATUS", width::Code, "lookup Status: current status")
                  .text("_Ext_Status", width::Code, "lookup ExtStat: external (customer) status")
                  .text("_PRIORITY", width::Code, "lookup Priority; values sort below \"Z\"")
                  .text("_Customer", width::Name, "lookup Company: customer name")
                  .text("_Project", width::Name, "lookup Project: meeting or project assignment")
                  .text("_Product", width::Name, "lookup Product: product name")
                  .text("_Req_Type", width::Code, "lookup ReqType: request type")
                  .text("_Target", width::Target, "a Target value, or a date written as text")
                  .field("_Target_Date", FieldType::Date, "the target as a date, when \"_Target\" is a date")
                  .field("_OPEN_DATE", FieldType::DateTime, "opened (set with \"_CREATE_DATE\" at the first save)")
                  .field("_CREATE_DATE", FieldType::DateTime, "created")
                  .field("_CLOSE_DATE", FieldType::DateTime, "closed; blank while open")
                  .field("_UPDATED", FieldType::DateTime, "last saved")
                  .text("_UPDATED_BY", width::UserId, person + ": last saved by")
                  .field("_DESCRIPTION", FieldType::Memo, "description")
                  .text("_DESC_AUTHOR", width::UserId, person + ": first writer of the description")
                  .field("_DESC_DATE", FieldType::DateTime, "when the description was first written")
                  .field("_Resolution", FieldType::Memo, "resolution")
                  .text("_RES_AUTHOR", width::UserId, person + ": first writer of the resolution")
                  .field("_RES_UPDATE", FieldType::DateTime, "when the resolution was first written")
                  .field("_Nxt_Action", FieldType::Date, "next action date")
                  .field("_Approved", FieldType::SmallInt, "1: approved (internal)")
                  .text("_Approve_By", width::UserId, person + ": approved by (internal)")
                  .field("_Est_Effort", FieldType::Float, "estimated effort in hours")
                  .field("_Act_Effort", FieldType::Float, "actual effort in hours")
                  .text("_Ext_Ref_ID", width::Reference, "general-purpose reference (customer reference)")
                  .text("_Int_Ref_ID", width::Reference, "general-purpose reference (internal reference)")
                  .field("_Discuss_Cmt", FieldType::Integer,
                         "\"_COMMENT_ID\" of the current discussion note, negative; else blank or 0 (internal)")
                  .field("_Flag_Cmt", FieldType::Integer,
                         "\"_COMMENT_ID\" of the current flag note, negative; else blank or 0 (internal)")
                  .field("_Check_Cmt", FieldType::Integer, "reference used by the markers (internal)")
                  .primary({"_ID"})
                  .index("_OWNER_IDX", {"_OWNER", "_CLOSE_DATE", "_PRIORITY"}, false, true)
                  .index("_COWNER_IDX", {"_CO_OWNER", "_CLOSE_DATE", "_PRIORITY"}, false, true)
                  .index("_CLOSER_IDX", {"_CLOSED_BY", "_CLOSE_DATE", "_PRIORITY"}, false, true)
                  .index("_PRI_IDX", {"_CLOSE_DATE", "_PRIORITY"})
                  .done());

  // The key joins the request and the negative note number. The third note of request 12 gets -3,
  // so in ascending key order its notes read (12, -3), (12, -2), (12, -1). "_Discuss_Cmt" and
  // "_Flag_Cmt" of Log hold such a number, which identifies a note only together with the
  // request's "_ID".
  v.push_back(Table("LogCmt", kLog, "notes of a work request, with the discussion and flag notes")
                  .field("_ID", FieldType::Integer, "the work request", true)
                  .field("_COMMENT_ID", FieldType::Integer,
                         "-1 for the first note, one less for each further note, so the newest comes first", true)
                  .field("_Comment_Date", FieldType::DateTime, "when the note was written")
                  .text("_UPDATED_BY", width::UserId, person + ": the note's author")
                  .field("_Comments", FieldType::Memo, "the note text")
                  .field("_Comment_Type", FieldType::SmallInt, "0 or blank: plain note; 1: discussion note; 100: flag note")
                  .field("_Recipients", FieldType::Memo, "for a flag note, the user IDs it is addressed to, one per line")
                  .primary({"_ID", "_COMMENT_ID"})
                  .done());

  // A link takes two rows that mirror each other. If request 3 is the parent of request 5, the
  // rows are (5, 1, 3) and (3, 2, 5): seen from 5 the other one is a parent, seen from 3 it is a
  // child. Code that adds or removes a link must handle both rows. As the relation is part of the
  // key, the same two requests can be linked in more than one way.
  v.push_back(Table("LogRel", kLog, "relationships between work requests, stored once from each side")
                  .field("_ID", FieldType::Integer, "the request the row belongs to", true)
                  .field("_Relation", FieldType::SmallInt,
                         "what the other request is to this one: 0 peer, 1 parent, 2 child, 3 dependant", true)
                  .field("_OTHER_ID", FieldType::Integer, "the other request", true)
                  .primary({"_ID", "_Relation", "_OTHER_ID"})
                  .done());

  // Attachment numbers restart at 1 for each request, so a number means nothing without its "_ID".
  // With attachments 1, 2 and 4 the next is 5: the gap at 3 is not filled.
  v.push_back(Table("LogAtt", kLog, "attachments of a work request")
                  .field("_ID", FieldType::Integer, "the work request", true)
                  .field("_Attach_ID", FieldType::Integer, "number within the request: highest + 1, from 1", true)
                  .field("_Attach_Date", FieldType::DateTime, "when it was attached")
                  .text("_Updated_By", width::UserId, person + ": who attached it")
                  .text("_Name", width::LongText, "full path of the linked file, or of the file the copy was taken from")
                  .field("_Type", FieldType::SmallInt, "0: linked; 1: copied into \"_Object\"")
                  .field("_Object", FieldType::Binary, "the file's content for a copied attachment")
                  .primary({"_ID", "_Attach_ID"})
                  .done());

  // The primary key keeps the changes of one request together in the order they were saved, while
  // "_CHANGE_IDX" orders the changes of all requests by "_Change_Id" alone. The number is not
  // marked as required because it is assigned when the row is appended.
  v.push_back(Table("LogChg", kLog, "change log: one row per save of a request or of a note, link or attachment")
                  .field("_ID", FieldType::Integer, "the work request", true)
                  .field("_Change_Id", FieldType::AutoInc, "assigned on append, increasing")
                  .field("_UPDATED", FieldType::DateTime, "when the change was saved")
                  .text("_UPDATED_BY", width::UserId, person + ": who saved it")
                  .field("_Change_Info", FieldType::Memo, "the changed fields' old and new values (ini-style text)")
                  .primary({"_ID", "_Change_Id"})
                  .index("_CHANGE_IDX", {"_Change_Id"}, true)
                  .done());

  // The key allows one rule per table and field. It is sensitive to letter case, so a rule stored
  // under "Log" would be a different key from one under "LOG"; this is why the upper-case form of
  // the table name matters.
  v.push_back(Table("Rules", kLog, "field rules: one row per table and field")
                  .text("TableName", width::Name, "table the rule belongs to, upper case (\"LOG\")", true)
                  .text("FieldName", width::Name, "field of that table", true)
                  .text("Label", width::Name, "label shown instead of the default label")
                  .text("Hint", width::LongText, "hint of the field's control")
                  .field("CharCase", FieldType::SmallInt, "0 mixed case, 1 upper case, 2 lower case")
                  .field("Protected", FieldType::SmallInt, "lowest access level allowed to edit: 0 User, 1 Admin, 2 System")
                  .field("Required", FieldType::SmallInt, "0 never, 1 always, 2 conditionally (see RulesReq)")
                  .text("Default", width::LongText, "value put into an empty field of a new record")
                  .text("LookupTab", width::Name, "name of the lookup list the field takes its values from")
                  .field("Calendar", FieldType::SmallInt, "above 0: the field holds dates and offers a calendar")
                  .field("Flags", FieldType::SmallInt, "bit 0 hidden; 2 cannot be deleted")
                  .field("Help", FieldType::Memo, "usage notes for the field")
                  .primary({"TableName", "FieldName"})
                  .done());

  // The first two key fields repeat the key of the rule in Rules, and "ID" tells its conditions
  // apart, so one rule can have several. "MasterFld" names the field that is looked at, not the
  // field that becomes required, which is "FieldName".
  v.push_back(Table("RulesReq", kLog, "conditions of the rules whose \"Required\" is 2")
                  .text("TableName", width::Name, "the rule the condition belongs to", true)
                  .text("FieldName", width::Name, "the rule the condition belongs to", true)
                  .field("ID", FieldType::Integer, "identifies the condition among its rule's conditions", true)
                  .field("Relation", FieldType::SmallInt, "kept with the condition")
                  .text("MasterFld", width::Name, "the deciding field (same table)")
                  .text("Value", width::LongText, "value the deciding field must equal; empty: must not be blank")
                  .field("Type", FieldType::SmallInt, "written as 0")
                  .primary({"TableName", "FieldName", "ID"})
                  .done());

  // Both names form the key, so one user ID logged in from two workstation users has two rows,
  // while a repeated login of the same pair has room for just one.
  v.push_back(Table("Login", kLog, "current connections: one row per workstation user and user ID logged in")
                  .text("_Net_User", width::NetUser, "network user name of the workstation", true)
                  .text("_User_ID", width::UserId, "user ID", true)
                  .field("Conn_Time", FieldType::DateTime, "when the login happened")
                  .primary({"_Net_User", "_User_ID"})
                  .done());

  // Keyed by the user ID alone, unlike Login, so a login from another workstation user updates the
  // same row. At a login the old "Conn_Time" becomes "Conn_last" before the new time replaces it;
  // in the other order the earlier time would be lost.
  v.push_back(Table("SysInfo", kLog, "connection statistics: one row per user who ever logged in")
                  .text("_User_ID", width::UserId, "user ID", true)
                  .text("_Net_User", width::NetUser, "network user name of the last workstation")
                  .field("Connected", FieldType::SmallInt, "1 while the user is logged in, else 0")
                  .field("Conn_Time", FieldType::DateTime, "time of the last login")
                  .field("Conn_last", FieldType::DateTime, "time of the login before that")
                  .field("Connects", FieldType::Integer, "number of logins")
                  .primary({"_User_ID"})
                  .done());
  return v;
}

// The tables here share one shape: the value field first, "_INACTIVE" further on, the value as
// primary key, then "_ALL_IDX". Keep that shape in a new table, since allIndex() and the generated
// document both depend on it. A table added here also appears in lookupTableNames().
std::vector<TableInfo> makeLookupsTables() {
  std::vector<TableInfo> v;
  // "_Profile_Type" packs two things into one number. 0x8002 means tab profile kind 2 (0x8002 &
  // 0xF) with the notification bit set; 0x8000 has 0 in its low bits, which counts as kind 1. Code
  // that changes one part must keep the bits of the other.
  v.push_back(Table("People", kLookups, "registered users; also the list of choices of the person fields")
                  .text("_User_ID", width::UserId, "the user ID, upper case by convention", true)
                  .text("_First_Name", 30, "first name")
                  .text("_Last_Name", 30, "last name")
                  .text("_Email", 80, "mail address")
                  .text("_Perm", 10, "permission group: Guest, User, Admin or System")
                  .text("_Default_Project", width::Name, "the user's default project")
                  .text("_Net_Login", width::NetUser,
                        "the only workstation user allowed to log in automatically as this user; empty: any")
                  .inactiveFlag()
                  .text("_Password", width::Password, "salted argon2id hash of the password; empty: no password")
                  .text("_Profile", width::LongText, "the user's tab settings file")
                  .field("_Profile_Info", FieldType::Memo, "the user's own tab settings (profile type 2)")
                  .field("_Settings", FieldType::Memo, "the user settings memo (ini-style text)")
                  .field("_Profile_Type", FieldType::Integer,
                         "low four bits: tab profile kind (0 counts as 1); bit 0x8000: notification settings")
                  .primary({"_User_ID"})
                  .allIndex()
                  .done());

  // "_Action" marks the statuses that close a request, so this is decided by the row's data and
  // not by the wording of the status.
  v.push_back(Table("Status", kLookups, "status values of \"_STATUS\"")
                  .text("_Status", width::Code, "the value", true)
                  .field("_Action", FieldType::Logical, "true: the status closes a work request")
                  .text("_Description", width::Title, "what the status means")
                  .inactiveFlag()
                  .primary({"_Status"})
                  .allIndex()
                  .done());

  v.push_back(Table("ExtStat", kLookups, "external (customer) status values of \"_Ext_Status\"")
                  .text("_Ext_Status", width::Code, "the value", true)
                  .text("_Description", width::Title, "what the status means")
                  .inactiveFlag()
                  .primary({"_Ext_Status"})
                  .allIndex()
                  .done());

  // The upper bound "Z" of the open-request ranges on Log makes this a rule for the data: a
  // priority such as "Z1" sorts after "Z", and its requests would drop out of those ranges.
  v.push_back(Table("Priority", kLookups, "priority values of \"_PRIORITY\"; they sort below \"Z\"")
                  .text("_Priority", width::Code, "the value", true)
                  .text("_Description", width::Title, "what the priority means")
                  .inactiveFlag()
                  .primary({"_Priority"})
                  .allIndex()
                  .done());

  // The value field is "_Company", but Log stores the value in "_Customer", so these two cannot be
  // paired by field name.
  v.push_back(Table("Company", kLookups, "customers, the values of \"_Customer\"")
                  .text("_Company", width::Name, "the value", true)
                  .text("_Contact", width::Name, "contact person")
                  .text("_Phone", 24, "telephone")
                  .text("_Email", 80, "mail address")
                  .inactiveFlag()
                  .primary({"_Company"})
                  .allIndex()
                  .done());

  v.push_back(Table("Project", kLookups, "projects and meetings, the values of \"_Project\"")
                  .text("_Project", width::Name, "the value", true)
                  .text("_Description", width::Title, "what the project is")
                  .text("_Manager", width::UserId, "person (a user ID of People) leading it")
                  .inactiveFlag()
                  .primary({"_Project"})
                  .allIndex()
                  .done());

  // "_Target" in Log need not match a row here, as it may also hold a date written as text.
  v.push_back(Table("Target", kLookups, "targets (releases, milestones), the values of \"_Target\"")
                  .text("_Target", width::Target, "the value", true)
                  .field("_Delivery_Date", FieldType::Date, "the date the target stands for; blank: none")
                  .text("_Description", width::Title, "what the target is")
                  .inactiveFlag()
                  .primary({"_Target"})
                  .allIndex()
                  .done());

  v.push_back(Table("Product", kLookups, "products, the values of \"_Product\"")
                  .text("_Product", width::Name, "the value", true)
                  .text("_Description", width::Title, "what the product is")
                  .inactiveFlag()
                  .primary({"_Product"})
                  .allIndex()
                  .done());

  v.push_back(Table("ReqType", kLookups, "request types, the values of \"_Req_Type\"")
                  .text("_Req_Type", width::Code, "the value", true)
                  .text("_Description", width::Title, "what the type is for")
                  .inactiveFlag()
                  .primary({"_Req_Type"})
                  .allIndex()
                  .done());
  return v;
}

// Adds the size just for text and BCD, so "_Perm" of People reads "text 10". The switch has no
// default, which lets a compiler warn when a new field type is left out; the "?" is for a value
// outside the listed types.
std::string typeText(const engine::FieldDef& f) {
  switch (f.type) {
    case FieldType::String: return "text " + std::to_string(f.size);
    case FieldType::SmallInt: return "small integer";
    case FieldType::Integer: return "integer";
    case FieldType::Word: return "word";
    case FieldType::Logical: return "logical";
    case FieldType::Float: return "float";
    case FieldType::Currency: return "currency";
    case FieldType::BCD: return "BCD " + std::to_string(f.size);
    case FieldType::Date: return "date";
    case FieldType::Time: return "time";
    case FieldType::DateTime: return "date-time";
    case FieldType::Memo: return "memo";
    case FieldType::Binary: return "binary";
    case FieldType::AutoInc: return "auto-increment";
  }
  return "?";
}

// Puts the separator before every item but the first, so "a" and "b" with ", " give "a, b", and an
// empty list gives an empty string.
std::string joined(const std::vector<std::string>& v, const char* sep) {
  std::string s;
  for (std::size_t i = 0; i < v.size(); ++i) s += (i ? sep : "") + v[i];
  return s;
}

// Table cells must not break the Markdown table.
std::string cell(std::string s) {
  // "a|b" becomes "a\|b"; a bare bar would end the cell and push the rest of the note into a
  // further column.
  std::string out;
  for (char c : s) out += c == '|' ? std::string("\\|") : std::string(1, c);
  return out;
}

}  // namespace

// An index outside the notes, such as -1, gives an empty string instead of failing. That string is
// static, so the returned reference is valid in this case too; otherwise it points into this
// TableInfo and lasts as long as its notes are unchanged.
const std::string& TableInfo::noteOf(int field) const {
  static const std::string none;
  return field >= 0 && static_cast<std::size_t>(field) < notes.size() ? notes[static_cast<std::size_t>(field)] : none;
}

// Built at the first call and kept until the program ends, so references and pointers to its
// entries stay valid. The language makes this first call safe when several threads arrive at once.
const std::vector<TableInfo>& logDatabaseTables() {
  static const std::vector<TableInfo> tables = makeLogTables();
  return tables;
}

const std::vector<TableInfo>& lookupsDatabaseTables() {
  static const std::vector<TableInfo> tables = makeLookupsTables();
  return tables;
}

// People is left out because its rows are users, not plain values. The names come in the order of
// definition, from Status to ReqType.
std::vector<std::string> lookupTableNames() {
  std::vector<std::string> names;
  for (const auto& t : lookupsDatabaseTables())
    if (!engine::sameName(t.name, "People")) names.push_back(t.name);
  return names;
}

// Searches the Log list first, then Lookups, and gives null when no name matches. The pointer
// leads into the static lists, so the caller must not delete it.
const TableInfo* findTable(const std::string& name) {
  for (const auto* list : {&logDatabaseTables(), &lookupsDatabaseTables()})
    for (const auto& t : *list)
      if (engine::sameName(t.name, name)) return &t;
  return nullptr;
}

// Creates the tables in list order. The "database" of an entry is not compared with db, so the
// caller must pass the list that belongs to it. Nothing is caught here: if one creation throws,
// the tables before it have already been made and the later ones are not attempted.
void createTables(engine::Database& db, const std::vector<TableInfo>& tables) {
  for (const auto& t : tables) db.createTable(t.name, t.def);
}

// The text depends on the definitions alone and holds no time or path of the running machine, so
// that two runs give the same result and it can be compared with the stored document.
std::string tablesMarkdown() {
  std::ostringstream out;
  out << "# Tables\n\n"
         "<!-- Generated from shared/TableDefinitions.cpp; the tools tests check that this file matches it.\n"
         "     After changing a definition, regenerate it: KESTA_WRITE_TABLES_DOC=1 build/tests/tools/tools_tests"
         " --gtest_filter='TableDefinitions.*' -->\n\n"
         "The installation's tables, as `KestaInit` creates them. Each table is the file `Name.db` in its\n"
         "database's directory (\"Log\": [Log] Path of KestaSys.ini, \"Lookups\": [Lookups] Path). Field names\n"
         "are compared without regard to case. A blank value is empty (NULL) and sorts first in every index.\n"
         "Indexes marked \"no case\" compare text without regard to letter case.\n\n"
         "Every lookup table has its value as the first field, a small integer \"_INACTIVE\" (blank or 0 active,\n"
         "1 inactive) and the index \"_ALL_IDX\" on (\"_INACTIVE\", value), so that the active values are the\n"
         "range from (blank, blank) to (0, the character 255).\n\n"
         "The secondary indexes of `Log` serve the record sets of the main window's tabs: a range with the person\n"
         "field from the user ID to the user ID (none on \"_PRI_IDX\"), \"_CLOSE_DATE\" left unset (blank in both\n"
         "bounds) and \"_PRIORITY\" from empty to \"Z\" holds exactly the open work requests of that user (of\n"
         "everybody), since every priority value sorts below \"Z\".\n";
  for (const auto* list : {&logDatabaseTables(), &lookupsDatabaseTables()}) {
    // Taken from the first table, so a list must not be empty here.
    out << "\n## Database \"" << list->front().database << "\"\n";
    for (const auto& t : *list) {
      std::string role = t.role;
      // Roles are written in lower case and without a full stop: "one record per work request" is
      // printed as "One record per work request." The cast to unsigned char is needed because
      // toupper() is undefined for negative values, which a plain char can hold for non-ASCII
      // text.
      if (!role.empty()) role[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(role[0])));
      out << "\n### " << t.name << "\n\n" << role << ".\n\n";
      out << "| Field | Type | Required | Meaning |\n|---|---|---|---|\n";
      for (std::size_t i = 0; i < t.def.fields.size(); ++i) {
        const auto& f = t.def.fields[i];
        // The same i picks the field and its note. Just the note goes through cell(), so a name
        // holding a bar would break the row.
        out << "| \"" << f.name << "\" | " << typeText(f) << " | " << (f.required ? "yes" : "") << " | "
            << cell(t.noteOf(static_cast<int>(i))) << " |\n";
      }
      out << "\n| Index | Fields | Kind |\n|---|---|---|\n";
      for (const auto& ix : t.def.indexes) {
        std::vector<std::string> quoted;
        for (const auto& f : ix.fields) quoted.push_back("\"" + f + "\"");
        std::vector<std::string> kind;
        // Test primary first: a primary index is unique as well, and would otherwise be listed as
        // secondary. "_OWNER_IDX" comes out as "secondary, no case" and "_CHANGE_IDX" as
        // "secondary, unique".
        kind.push_back(ix.primary ? "primary, unique" : (ix.unique ? "secondary, unique" : "secondary"));
        if (ix.caseInsensitive) kind.push_back("no case");
        // The primary index has an empty name, so the word Primary stands in for it, without
        // quotes to set it apart from real index names.
        out << "| " << (ix.primary ? std::string("Primary") : "\"" + ix.name + "\"") << " | " << joined(quoted, ", ")
            << " | " << joined(kind, ", ") << " |\n";
      }
    }
  }
  return out.str();
}

}  // namespace kesta
