#pragma once

#include "table.h"

#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace mt {

// SQL (SQLite's dialect) over tables registered under names, each table copied into a
// private in-memory database and kept in step with the table before every statement.
// INSERT, UPDATE and DELETE on a registered name change the table itself.
//
// How values look in SQL: Integer, Int64 and Bool as integers; Double as real; Text as
// text; Money as its raw count of 1/10000 and Decimal as its raw value at the field's
// scale (exact sums; bind a Currency or a fb::Decimal of that scale to compare); Date
// as "yyyy-MM-dd"; DateTime as "yyyy-MM-dd HH:mm:ss.zzz"; Bytes as blob. upper() and
// lower() fold every letter, not only ASCII.
//
// Parameters are bound, never spliced: "?" in order from a QVariantList, ":name" from a
// QVariantMap (keys without the colon). A parameter left without a value is an Error.
class Sql {
public:
    Sql();
    ~Sql();
    Sql(const Sql&) = delete;
    Sql& operator=(const Sql&) = delete;

    // Registers `t` under `name` (replacing what had that name). The table may be
    // destroyed first; it is then dropped here.
    void addTable(Table& t, const QString& name);
    void removeTable(const QString& name);

    Result query(const QString& sql, const QVariantList& params = {});
    Result query(const QString& sql, const QVariantMap& params);

private:
    struct Copy {
        QPointer<Table> table;
        QString name;
        quint64 synced = 0;
        quint64 schema = 0;
        bool created = false;
    };
    struct Change {
        int op;
        QString table;
        qint64 rowid;
    };

    Result run(const QString& sql, const QVariantList* list, const QVariantMap* map);
    void open();
    void exec(const char* sql);
    void sync(Copy& c);
    void rebuild(Copy& c);
    void dropGone();
    void writeBack(const std::vector<Change>& changes);
    static void onUpdate(void* self, int op, const char* db, const char* table, qint64 rowid);
    static void bindCell(sqlite3_stmt* s, int i, const Table& t, int row, int f);
    static int authorize(void* self, int action, const char* table, const char*, const char*, const char*);

    sqlite3* m_db = nullptr;
    std::vector<Copy> m_copies;
    std::vector<Change> m_changes;
    bool m_dropping = false;   // the statement being prepared drops or alters something
    bool m_collecting = false; // the update hook records changes of a user's statement
};

} // namespace mt
