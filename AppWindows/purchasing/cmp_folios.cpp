/*
 * Builds, checks and reserves the folios of purchase documents. LeeFolioCmp locks the series row,
 * joins series and number through ArmaFolio and steps past folios already in DOCTOS_CM, while
 * ApartaFolio claims one given folio. Both start the transaction if needed and leave its end to
 * the caller, because their locks must last until the document is stored or given up. The pattern
 * checks for typed folios and supplier numbers work on the text alone and touch no database.
 */
#include "cmp_folios.h"

#include "base/comun.h"
#include "base/configuracion.h"
#include "base/folios.h"
#include "fb/error.h"
#include "fb/statement.h"
#include "fb/transaction.h"

#include <QRegularExpression>

namespace cmp {

const QString MsgSinSeries =
    QStringLiteral("Favor de especificar las series de compras en la configuración.");
const QString MsgFolioVacio = QStringLiteral("Debe indicar un folio válido.");
const QString MsgFolioSinSerie = QStringLiteral("El folio no contiene una serie, favor de verificar.");
const QString MsgFacturaMal = QStringLiteral("La factura del proveedor no es correcta, revisar folio.");

namespace {

bool coincide(const QString& patron, const QString& texto) {
    const QRegularExpression re(QRegularExpression::anchoredPattern(patron));
    return re.match(texto).hasMatch();
}

} // namespace

QString TextoFolioLargo(const QString& folio) {
    return QStringLiteral("El folio ") + folio +
           QStringLiteral(" tiene más de nueve caracteres, revise la serie en la configuración.");
}

// Series "AB" with number 37 gives 9 - (2 + 2) = 5 zeros, so "AB0000037"; "@" with 37 gives
// "000000037". A series and number that together pass nine characters are not cut: "ABC" with
// 1234567 gives ten, and LeeFolioCmp stops its search on that length.
QString ArmaFolio(const QString& serie, qint64 numero) {
    const QString s = serie == QLatin1String("@") ? QString() : serie;
    const QString n = QString::number(numero);
    return s + Strg(QStringLiteral("0"), LargoFolio - int(s.size() + n.size())) + n;
}

QString SerieDe(AlmacenRegistro& r, QChar tipo) {
    // Any kind other than 'O' and 'R' reads the purchase series.
    const ajustes::Ajuste& a = tipo == QLatin1Char('O')   ? ajustes::serieOC
                               : tipo == QLatin1Char('R') ? ajustes::serieR
                                                          : ajustes::serie;
    return ajustes::Lee(r, a).trimmed();
}

bool ExisteFolio(fb::Database& db, fb::Transaction& tr, QChar tipo, const QString& folio) {
    fb::Statement s(db, &tr);
    s.setSql(QStringLiteral("SELECT FIRST 1 1 FROM DOCTOS_CM WHERE TIPO_DOCTO = :t AND FOLIO = :f"));
    s.setParam(QStringLiteral("t"), QString(tipo));
    // The folio is completed to the column's width before the comparison, as LeeFolioCmp does in
    // its own search.
    const QString f = FolioCompleto(folio, LargoFolio);
    if (f.size() > LargoFolio) return false; // the column holds nine
    s.setParam(QStringLiteral("f"), f);
    s.exec();
    return s.next();
}

void ApartaFolio(fb::Database& db, fb::Transaction& tr, QChar tipo, const QString& folio) {
    if (!tr.active()) tr.start();
    // Writing the row, new or kept from an earlier document, holds it until the transaction ends:
    // another writer's insert or update of the same key meets that lock.
    fb::Statement s(db, &tr);
    s.setSql(QStringLiteral("UPDATE OR INSERT INTO KVO_FOLIOS_CM (TIPO_DOCTO, FOLIO) VALUES (:t, :f) "
                            "MATCHING (TIPO_DOCTO, FOLIO)"));
    s.setParam(QStringLiteral("t"), QString(tipo));
    s.setParam(QStringLiteral("f"), folio);
    try {
        s.exec();
    } catch (const fb::Error& e) {
        // another writer's row not yet committed (a new key: the server reports the key taken) or
        // its write of the kept row: either way the other writer holds the folio
        const qint64 c = e.code();
        // These four codes all leave as lock_conflict with the server's text kept, so a caller has
        // one code to test for a folio held by someone else. Other errors go on unchanged.
        if (c == fb::gds::unique_key_violation || c == fb::gds::no_dup || c == fb::gds::deadlock ||
            c == fb::gds::update_conflict)
            throw fb::Error(fb::gds::lock_conflict, e.text());
        throw;
    }
}

QString LeeFolioCmp(fb::Database& db, fb::Transaction& tr, QChar tipo, const QString& serie, bool incr) {
    if (!tr.active()) tr.start();
    fb::Statement s(db, &tr);
    s.setSql(QStringLiteral("SELECT CONSECUTIVO FROM FOLIOS_COMPRAS WHERE TIPO_DOCTO = :t AND SERIE = :s "
                            "WITH LOCK"));
    s.setParam(QStringLiteral("t"), QString(tipo));
    s.setParam(QStringLiteral("s"), serie);
    s.exec();
    const bool hayFila = s.next();
    qint64 numero = hayFila ? s.field(0).asInt64() : 0;
    // Closing the cursor does not free the row: the lock belongs to the transaction.
    s.close();
    if (incr && !hayFila) throw ErrorCompra(MsgSinSeries);

    fb::Statement existe(db, &tr);
    existe.setSql(QStringLiteral("SELECT FIRST 1 1 FROM DOCTOS_CM WHERE TIPO_DOCTO = :t AND FOLIO = :f"));
    // With series "A", CONSECUTIVO 12 and both A00000012 and A00000013 stored, the loop ends at
    // A00000014, and with incr the row is left at 15.
    QString folio = ArmaFolio(serie, numero);
    // a folio longer than the column is stored nowhere; the store refuses it
    while (folio.size() <= LargoFolio) {
        existe.setParam(QStringLiteral("t"), QString(tipo));
        existe.setParam(QStringLiteral("f"), FolioCompleto(folio, LargoFolio));
        existe.exec();
        const bool hay = existe.next();
        existe.close();
        if (!hay) break;
        folio = ArmaFolio(serie, ++numero);
    }
    if (incr) {
        fb::Statement u(db, &tr);
        // RETURNING yields a row only when the UPDATE found one, which is how a missing series row
        // shows up here.
        u.setSql(
            QStringLiteral("UPDATE FOLIOS_COMPRAS SET CONSECUTIVO = :n WHERE TIPO_DOCTO = :t AND SERIE = :s "
                           "RETURNING CONSECUTIVO"));
        u.setParam(QStringLiteral("n"), numero + 1);
        u.setParam(QStringLiteral("t"), QString(tipo));
        u.setParam(QStringLiteral("s"), serie);
        u.exec();
        const bool actualizado = u.next();
        u.close();
        if (!actualizado) throw ErrorCompra(MsgSinSeries);
    }
    return folio;
}

QString ValidaFolio(const QString& folio, const QString& serie) {
    if (Empty(folio)) return MsgFolioVacio;
    // the pattern sees the folio as typed: a blank or a line break anywhere fails it
    const QString& f = folio;
    // The series only picks the pattern; its letters are not compared with the folio's. Under "A",
    // "AB12" passes while "12" and "ABCD1" do not; under "@" only digits pass.
    if (serie != QLatin1String("@")) {
        static const QRegularExpression letra(QStringLiteral("[A-Z]"));
        if (!letra.match(f).hasMatch() || !coincide(QStringLiteral("[A-Z]{1,3}[0-9]+"), f))
            return MsgFolioSinSerie;
    } else if (!coincide(QStringLiteral("[0-9]+"), f)) {
        return MsgFolioSinSerie;
    }
    return QString();
}

bool ValidaFactura(const QString& factura) {
    // "123" and "FAC123" pass; "FACT123", "fac123" and an empty text do not.
    return coincide(QStringLiteral("[A-Z]{0,3}[0-9]+"), factura);
}

} // namespace cmp
