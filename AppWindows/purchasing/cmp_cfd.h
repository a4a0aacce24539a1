#pragma once
// The supplier's CFDI of a purchase document: the voucher read from its bytes (emitter,
// receiver, concepts, totals, stamp), the checks before it is attached, and its row in
// CFD_RECIBIDOS. The bytes read are the voucher: stored and exported as they are; the indented
// text is for display only. No widgets.

#include "base/resultado.h"
#include "fb/currency.h"

#include <QByteArray>
#include <QDate>
#include <QList>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

class CmpDocumentos;
class Conexiones;
struct DocumentoCompra;
namespace fb {
class Transaction;
}

namespace cmp {

struct ConceptoCfd {
    QString clave, concepto, unidad, cantidad, valor, importe;
};

// What the page "Documento" shows of a voucher.
struct Cfd {
    bool comprobante = false; // the root is "cfdi:Comprobante"
    QString serie, folio, fecha;
    QStringList emisor; // name and RFC
    QString rfcEmisor, rfcReceptor;
    QList<ConceptoCfd> conceptos;
    QStringList titulos, valores; // the totals, caption beside value
    QStringList datos;            // the stamp's lines
    QString total;                // the "Total" attribute as written

    // "1 concepto", nothing, or the count and " conceptos".
    QString textoConceptos() const;
    // The voucher's date: its first ten characters as year-month-day; null when not a date.
    QDate fechaComprobante() const;
};

// The outcome of a step.
struct ResultadoCfd : ResultadoServicio {};

struct LecturaCfd : ResultadoCfd {
    QByteArray bytes; // the file as read
    Cfd cfd;
};

constexpr qint64 MaxBytesCfd = 16 * 1024 * 1024;

// Reads the voucher from the bytes: a document type declaration (with any entity it declares)
// is refused, nothing outside the bytes is opened.
LecturaCfd LeerXML(const QByteArray& bytes);
// The file, refused unread above 16 MiB.
LecturaCfd LeerArchivoXML(const QString& archivo);

// The XML indented by two blanks, for display; the bytes' own text when they do not parse.
QString TextoIndentado(const QByteArray& bytes);

// An amount of the totals column: thousands separators, two decimals, eight significant digits.
QString ImporteCfd(const QString& valor);

// What the checks compare against, and the questions they may ask (true: go on).
struct DocumentoCfd {
    QString rfcProveedor;
    QString rfcEmpresa;
    bool tieneLineas = false;
    Currency total;
    bool nuevo = true;
    QDate fecha;
};
using PreguntaCfd = std::function<bool(const QString& texto)>;

// The checks of an imported voucher in their order; a question answered No refuses.
ResultadoCfd ValidaXML(const Cfd& cfd, const DocumentoCfd& doc, const PreguntaCfd& pregunta);

// The supplier's folio the voucher fills when the edit is empty: series and folio together,
// when shorter than ten characters; else empty.
QString FolioProveedorCfd(const Cfd& cfd);

// The company's RFC: "Rfc" under the root "DatosEmpresa", names compared without regard to case.
QString RfcEmpresa(Conexiones& c);
QString RfcProveedor(Conexiones& c, int proveedorId);

// The stored voucher of the purchase document, as stored; none without one.
std::optional<QByteArray> CargaCfd(Conexiones& c, int doctoId);
// Deletes the document's voucher and clears its mark, in `tr` (not committed).
void BorraCfd(Conexiones& c, fb::Transaction& tr, int doctoId);

// An accepted voucher in the editor's document: its bytes kept for the save, a new document
// takes its date (day/month/year shown as `fecxml`), and an empty supplier's folio takes its
// series and folio when they fit.
void AplicaCfd(DocumentoCompra& d, const LecturaCfd& l);

// The import outside edit mode: the bytes stored at once for the editor's own document in the
// store's write transaction (the company's, or the editor's own it was given), committed; on
// failure rolled back, the failure's text under "Error".
ResultadoCfd GuardaCfdAhora(Conexiones& c, CmpDocumentos& store, int doctoId, const QByteArray& bytes);
// The delete outside edit mode, likewise: the voucher and the document's mark.
ResultadoCfd BorraCfdAhora(Conexiones& c, CmpDocumentos& store, int doctoId);

} // namespace cmp
