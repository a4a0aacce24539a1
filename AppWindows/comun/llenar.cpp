/*
 * Reads id and name pairs from the database into an in-memory table and, for combos, shows that
 * table as the choices. The fillers share llena, which checks the names, runs the SELECT and
 * copies the rows; the combo ones then link the table and choose its first row. Each item carries
 * its id as Qt::UserRole, which ValorCombo reads and PonValorCombo searches. The model keeps a
 * pointer to the caller's table, so the table must last as long as the combo uses it. Failures are
 * shown to the user and returned as false.
 */
#include "llenar.h"

#include "mensajes.h"

#include "fb/error.h"
#include "fb/statement.h"
#include "memtable/table.h"
#include "memtable/tablemodel.h"

#include <QComboBox>
#include <QRegularExpression>
#include <stdexcept>

namespace {

// Names reach the statement's text: anything but a plain identifier is a fault of the caller.
void compruebaNombre(const QString& nombre) {
    // ID_2 passes; 2ID, A.B and an empty name do not. Being static, the pattern is compiled once.
    static const QRegularExpression ident(QStringLiteral("^[A-Za-z_][A-Za-z0-9_$]*$"));
    if (!ident.match(nombre).hasMatch())
        throw std::invalid_argument(
            QStringLiteral("Nombre no válido en la consulta: %1").arg(nombre).toStdString());
}

QString textoDe(const std::exception& e) {
    if (auto fe = dynamic_cast<const fb::Error*>(&e))
        return fe->text();
    if (auto me = dynamic_cast<const mt::Error*>(&e))
        return me->text();
    // what() is read as UTF-8 because compruebaNombre builds its text with toStdString, which
    // writes UTF-8.
    return QString::fromUtf8(e.what());
}

// Steps shared by the fillers: the two fields, then every row of the statement.
void llena(mt::Table& Mem, fb::Statement& query, const QString& tabla, const QString& valor,
           const QString& nombre, const QString& donde, const QString& naturaleza) {
    compruebaNombre(tabla);
    compruebaNombre(valor);
    compruebaNombre(nombre);
    Mem.setFields({mt::Field{valor, mt::Type::Integer}, mt::Field{nombre, mt::Type::Text, 30}});
    // SQL parameters can stand for values but not for table or column names, so these are joined
    // into the text after the check. donde is not checked: it must stay a literal of this code,
    // with values passed as parameters.
    query.setSql(QStringLiteral("SELECT ") + valor + QLatin1Char(',') + nombre + QStringLiteral(" FROM ") + tabla +
                 donde + QStringLiteral(" ORDER BY nombre ASC"));
    // The parameter exists only in the condition that LlenarCombobox2 writes, so donde and
    // naturaleza must be given together.
    if (!naturaleza.isEmpty())
        query.setParam(QStringLiteral("naturaleza"), naturaleza);
    query.exec();
    {
        mt::UpdateGuard guard(Mem);
        while (query.next()) {
            const int r = Mem.append();
            const fb::Field id = query.field(0);
            // A null field is left unset, so that isNull can later tell it from an id of 0.
            if (!id.isNull())
                Mem.set(r, 0, id.asInt64());
            const fb::Field texto = query.field(1);
            if (!texto.isNull())
                Mem.set(r, 1, texto.asString());
        }
    }
    query.close();
}

// The combo shows the second field; each item's Qt::UserRole is the first.
void enlaza(QComboBox* combo, mt::Table& Mem) {
    auto* modelo = qobject_cast<mt::TableModel*>(combo->model());
    // A combo already showing this table keeps its model and only gets its columns again. A new
    // model has the combo as parent and is freed with it.
    if (!modelo || modelo->table() != &Mem) {
        modelo = new mt::TableModel(&Mem, combo);
        // The column is ignored, so asking the visible name column for Qt::UserRole still gives
        // the id held in field 0.
        modelo->setDataHook([](const mt::RowRef& r, int, int role) -> QVariant {
            if (role != Qt::UserRole || r.isNull(0))
                return {};
            return QVariant(r.int64(0));
        });
        combo->setModel(modelo);
    }
    modelo->setColumns({mt::Column{Mem.field(0).name, Mem.field(0).name},
                        mt::Column{Mem.field(1).name, Mem.field(1).name}});
    combo->setModelColumn(1);
}

bool llenaCombo(QComboBox* combo, const QString& tabla, const QString& ValueName, const QString& DisplayName,
                mt::Table& Mem, fb::Statement& query, const QString& donde, const QString& naturaleza) {
    try {
        llena(Mem, query, tabla, ValueName, DisplayName, donde, naturaleza);
        enlaza(combo, Mem);
        // With no rows, or a null id in the first one, the combo stays without a choice.
        combo->setCurrentIndex(-1);
        if (Mem.visibleCount() > 0) {
            const int primera = Mem.visibleRow(0);
            if (!Mem.isNull(primera, 0))
                PonValorCombo(combo, Mem.int64(primera, 0));
        }
        return true;
    } catch (const std::exception& e) {
        MensajePlano(textoDe(e));
        return false;
    }
}

} // namespace

bool LlenarCombobox(QComboBox* combo, const QString& tabla, const QString& ValueName, const QString& DisplayName,
                    mt::Table& Mem, fb::Statement& query) {
    return llenaCombo(combo, tabla, ValueName, DisplayName, Mem, query, QString(), QString());
}

bool LlenarCombobox2(QComboBox* combo, const QString& tabla, const QString& ValueName, const QString& DisplayName,
                     const QString& Movimiento, mt::Table& Mem, fb::Statement& query) {
    QString donde;
    QString naturaleza;
    if (tabla.compare(QLatin1String("CONCEPTOS_IN"), Qt::CaseInsensitive) == 0) {
        // only the chosen nature, never the host's internal concepts
        donde = QStringLiteral(" where (NATURALEZA = :naturaleza) and ((ID_INTERNO IS NULL) or (ID_INTERNO<>'U'))");
        // Only an exact "S" selects that nature; "s", an empty text or anything else counts as
        // "E". For other tables Movimiento has no effect.
        naturaleza = Movimiento == QLatin1String("S") ? QStringLiteral("S") : QStringLiteral("E");
    }
    return llenaCombo(combo, tabla, ValueName, DisplayName, Mem, query, donde, naturaleza);
}

bool LlenarKBM2(const QString& tabla, const QString& IntName, const QString& StringName, mt::Table& Mem,
                fb::Statement& query) {
    try {
        llena(Mem, query, tabla, IntName, StringName, QString(), QString());
        return true;
    } catch (const std::exception& e) {
        Error(e);
        return false;
    }
}

QVariant ValorCombo(const QComboBox* combo) {
    const int i = combo->currentIndex();
    // No choice gives an invalid QVariant, which a caller can tell from a real id of 0.
    return i < 0 ? QVariant() : combo->itemData(i, Qt::UserRole);
}

bool PonValorCombo(QComboBox* combo, qint64 valor) {
    for (int i = 0; i < combo->count(); ++i) {
        const QVariant v = combo->itemData(i, Qt::UserRole);
        // An invalid QVariant converts to 0, so without isValid() a search for 0 would match an
        // item that has no id. When an id is repeated, the first item wins.
        if (v.isValid() && v.toLongLong() == valor) {
            combo->setCurrentIndex(i);
            return true;
        }
    }
    // An unknown id clears the former choice instead of keeping it.
    combo->setCurrentIndex(-1);
    return false;
}
