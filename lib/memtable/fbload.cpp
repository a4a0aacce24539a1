/*
 * Copies the rows of a select into an in-memory table. Columns are paired with fields by name
 * once, before the first fetch, and that list then drives the loop, which appends one table row
 * per fetched record and reads each value with the getter that suits the field's type, not the
 * column's.
 */
#include "fbload.h"

#include "fb/statement.h"

namespace mt {

int appendRows(Table& t, fb::Statement& q, const std::function<void(int rows)>& progress, int every) {
    struct Map {
        int column;
        int field;
        Type type;
    };
    std::vector<Map> map;
    for (int c = 0; c < q.columnCount(); ++c) {
        const int f = t.indexOf(q.columnName(c));
        if (f >= 0) map.push_back(Map{c, f, t.field(f).type});
    }
    UpdateGuard guard(t);
    int n = 0;
    while (q.next()) {
        const int r = t.append();
        for (const Map& m : map) {
            const fb::Field v = q.field(m.column);
            // Nothing is written for a NULL, so the field keeps what append() gave the new row.
            if (v.isNull()) continue;
            switch (m.type) {
            case Type::Integer:
            case Type::Int64:
                t.set(r, m.field, v.asInt64());
                break;
            case Type::Double:
                t.set(r, m.field, v.asDouble());
                break;
            case Type::Money:
                t.set(r, m.field, v.asCurrency());
                break;
            case Type::Decimal:
                t.set(r, m.field, v.asDecimal());
                break;
            case Type::Text:
                t.set(r, m.field, v.asString());
                break;
            case Type::Date:
                t.set(r, m.field, v.asDate());
                break;
            case Type::DateTime:
                t.setValue(r, m.field, QVariant::fromValue(v.asTimestamp()));
                break;
            case Type::Bool:
                t.set(r, m.field, v.asBool());
                break;
            case Type::Bytes:
                t.set(r, m.field, v.asBytes());
                break;
            }
        }
        ++n;
        // With every = 35, 80 rows report 35 and 70 but not the last 10; zero or less turns the
        // calls off and avoids a modulo by zero.
        if (progress && every > 0 && n % every == 0) progress(n);
    }
    return n;
}

} // namespace mt
