/*
 * Reads a supplier's digital tax receipt (CFD) from XML, checks it against a purchase document and
 * attaches it to or removes it from that document. LeerArchivoXML hands the bytes to LeerXML,
 * whose LecturaCfd carries the parsed fields, the ready display texts and the untouched bytes.
 * ValidaXML compares those fields with the document, and AplicaCfd copies the reading into the
 * document in memory. GuardaCfdAhora and BorraCfdAhora write to the database at once through
 * escribeAhora, whereas BorraCfd works inside its caller's transaction. Failures come back as a
 * ResultadoCfd with the text to show.
 */
#include "purchasing/cmp_cfd.h"

#include "base/avisos.h"
#include "base/conexiones.h"
#include "fb/statement.h"
#include "purchasing/cmp_documentos.h"
#include "fb/transaction.h"

#include <QFile>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

namespace cmp {

namespace {

const QString NoImportado = QStringLiteral("No fue posible importar el comprobante fiscal digital.");
const QString AunAsi = QStringLiteral("¿Desea aún así agregar el comprobante fiscal digital?");

ResultadoCfd aviso(const QString& texto) { return ResultadoAviso<ResultadoCfd>(texto); }

LecturaCfd rechazo(const QString& motivo) {
    LecturaCfd l;
    // Assigns just the result part of the reading; the receipt and the bytes stay empty.
    static_cast<ResultadoCfd&>(l) = aviso(NoImportado + QLatin1Char('\r') + motivo);
    return l;
}

// Compares text, so an absent amount and the two usual spellings of zero hide a row of the totals.
bool conValor(const QString& v) {
    return !v.isEmpty() && v != u"0" && v != u"0.00";
}

} // namespace

QString Cfd::textoConceptos() const {
    if (conceptos.isEmpty()) return QString();
    if (conceptos.size() == 1) return QStringLiteral("1 concepto");
    return QStringLiteral("%1 conceptos").arg(conceptos.size());
}

QDate Cfd::fechaComprobante() const {
    // The first ten characters are the day of an ISO date and time; anything else gives an invalid
    // QDate, which callers must test.
    return QDate::fromString(fecha.left(10), QStringLiteral("yyyy-MM-dd"));
}

QString ImporteCfd(const QString& valor) {
    // decimal, never through a double: 37.035 shows as 37.04
    const std::optional<Currency> c = Currency::fromString(valor.trimmed());
    // Text that is no amount is shown as it came.
    if (!c) return valor;
    qint64 raw = c->raw();
    // eight significant digits, at most two of them decimals; half away from zero
    int digitos = 0;
    // Counts the digits of the whole part; an amount below 1 has 0.
    for (qint64 e = (raw < 0 ? -raw : raw) / Currency::rawPerUnit; e > 0; e /= 10)
        ++digitos;
    qint64 paso = 1;
    // paso is the rounding step in raw units. Up to six whole digits it is 100, one cent; seven
    // digits leave room for one decimal, so it is 1000 and 1234567.89 shows as 1234567.90.
    for (int i = std::max(digitos - 8, -2) + Currency::scale; i > 0; --i)
        paso *= 10;
    const qint64 resto = raw % paso;
    raw -= resto;
    // resto carries the sign of raw, so the step is added away from zero. For 37.035, raw is
    // 370350 and resto 50: twice that reaches 100, and raw becomes 370400.
    if (2 * (resto < 0 ? -resto : resto) >= paso) raw += resto < 0 ? -paso : paso;
    return Currency::fromRaw(raw).format(2);
}

// Walks the XML once, using the path of open elements to tell apart equal names at different
// depths. A well-formed file with another root also returns ok, but with comprobante false and no
// display texts, so the caller has to look at that flag.
LecturaCfd LeerXML(const QByteArray& bytes) {
    if (bytes.size() > MaxBytesCfd) return rechazo(QStringLiteral("El archivo es mayor de 16 MB."));
    LecturaCfd l;
    Cfd& c = l.cfd;
    QXmlStreamReader x(bytes);
    QString certificado, subTotal, descuento, retenidos, trasladados;
    bool impuestos = false, timbre = false;
    QString uuid, fechaTimbrado, certificadoSat;
    QStringList ruta; // the open elements' qualified names
    while (!x.atEnd()) {
        const auto t = x.readNext();
        // The DOCTYPE precedes the root element, so such a file is refused before any field is
        // read.
        if (t == QXmlStreamReader::DTD)
            return rechazo(QStringLiteral("El archivo contiene una definición de tipo de documento (DOCTYPE), que no se admite."));
        if (t == QXmlStreamReader::EndElement) {
            ruta.removeLast();
            continue;
        }
        if (t != QXmlStreamReader::StartElement) continue;
        const QString nombre = x.qualifiedName().toString();
        const QString padre = ruta.isEmpty() ? QString() : ruta.last();
        // Depth is taken before the element joins the path: the root is 0, its children 1.
        const int nivel = int(ruta.size());
        // Must come before the filter below, because the end of an ignored element also removes an
        // entry from the path.
        ruta.append(nombre);
        // Names are compared as written, prefix included; elements under any other root are passed
        // over.
        if (!(nivel == 0 ? nombre == u"cfdi:Comprobante" : ruta.first() == u"cfdi:Comprobante")) continue;
        const QXmlStreamAttributes a = x.attributes();
        // An absent attribute reads as an empty string.
        auto at = [&a](const char* n) { return a.value(QLatin1String(n)).toString(); };
        if (nivel == 0) {
            c.comprobante = true;
            c.serie = at("Serie");
            c.folio = at("Folio");
            c.fecha = at("Fecha");
            certificado = QStringLiteral("Certificado del emisor: ") + at("NoCertificado");
            subTotal = at("SubTotal");
            c.total = at("Total");
            descuento = at("Descuento");
        } else if (nivel == 1 && nombre == u"cfdi:Emisor") {
            c.rfcEmisor = at("Rfc");
            c.emisor = {at("Nombre"), c.rfcEmisor};
        } else if (nivel == 1 && nombre == u"cfdi:Receptor") {
            c.rfcReceptor = at("Rfc");
        } else if (nivel == 1 && nombre == u"cfdi:Impuestos") {
            // Level 1 picks the document's tax summary and leaves out elements of the same name
            // nested inside a concept.
            impuestos = true;
            retenidos = at("TotalImpuestosRetenidos");
            trasladados = at("TotalImpuestosTrasladados");
        } else if (nivel == 2 && padre == u"cfdi:Conceptos") {
            c.conceptos.append({at("NoIdentificacion"), at("Descripcion").left(100), at("Unidad"), at("Cantidad"),
                                at("ValorUnitario"), at("Importe")});
        } else if (nombre == u"tfd:TimbreFiscalDigital" && ruta.size() >= 3 && ruta[1] == u"cfdi:Complemento") {
            // The stamp may sit at any depth below the Complemento child of the root; ruta already
            // includes the stamp itself, hence the minimum of three.
            timbre = true;
            uuid = at("UUID");
            fechaTimbrado = at("FechaTimbrado");
            certificadoSat = at("NoCertificadoSAT");
        }
    }
    // A syntax error or a truncated file also ends the loop, so fields gathered up to that point
    // are discarded here.
    if (x.hasError())
        return rechazo(QStringLiteral("%1 (línea %2, columna %3)").arg(x.errorString()).arg(x.lineNumber()).arg(x.columnNumber()));
    if (c.comprobante) {
        // titulos and valores are parallel lists: each title needs its value appended at the same
        // position.
        c.titulos << QStringLiteral("SubTotal: ");
        c.valores << ImporteCfd(subTotal);
        if (impuestos) {
            const std::pair<QString, QString> extras[] = {{QStringLiteral("Descuento: "), descuento},
                                                          {QStringLiteral("Impuestos retenidos: "), retenidos},
                                                          {QStringLiteral("Impuestos trasladados: "), trasladados}};
            for (const auto& [titulo, v] : extras)
                if (conValor(v)) {
                    c.titulos << titulo;
                    c.valores << ImporteCfd(v);
                }
        }
        c.titulos << QStringLiteral("Total: ");
        c.valores << ImporteCfd(c.total);
        if (timbre)
            c.datos = {QStringLiteral("Folio del SAT: ") + uuid, QStringLiteral("Fecha de certificación: ") + fechaTimbrado,
                       certificado, QStringLiteral("Certificado del SAT: ") + certificadoSat};
    }
    l.ok = true;
    // Keeps the file byte for byte, since AplicaCfd passes these bytes on as the XML of the
    // document.
    l.bytes = bytes;
    return l;
}

LecturaCfd LeerArchivoXML(const QString& archivo) {
    QFile f(archivo);
    if (!f.open(QIODevice::ReadOnly))
        return rechazo(QStringLiteral("No se puede abrir el archivo: %1").arg(f.errorString()));
    // the size told first; a file that grows while read (or a device) is cut at the limit
    if (f.size() > MaxBytesCfd) return rechazo(QStringLiteral("El archivo es mayor de 16 MB."));
    // The extra byte lets LeerXML tell a file over the limit from one exactly at it.
    const QByteArray bytes = f.read(MaxBytesCfd + 1);
    if (f.error() != QFileDevice::NoError)
        return rechazo(QStringLiteral("No se puede leer el archivo: %1").arg(f.errorString()));
    return LeerXML(bytes);
}

// Copies the XML token by token into an indenting writer, for reading on screen. The result is not
// the original file: blanks and any DOCTYPE are dropped.
QString TextoIndentado(const QByteArray& bytes) {
    QXmlStreamReader x(bytes);
    QString r;
    QXmlStreamWriter w(&r);
    w.setAutoFormatting(true);
    w.setAutoFormattingIndent(2);
    while (!x.atEnd()) {
        const auto t = x.readNext();
        if (t == QXmlStreamReader::DTD || t == QXmlStreamReader::Invalid) continue;
        // blanks between elements are the old layout's; the writer lays them out again
        if (t == QXmlStreamReader::Characters && x.isWhitespace()) continue;
        // names as written ("cfdi:Emisor"): the writer's own namespace handling would rename prefixes
        if (t == QXmlStreamReader::StartElement) {
            w.writeStartElement(x.qualifiedName().toString());
            // The reader reports namespace declarations apart from the attributes; without this
            // loop the xmlns entries would be lost.
            for (const auto& ns : x.namespaceDeclarations())
                w.writeAttribute(ns.prefix().isEmpty() ? QStringLiteral("xmlns") : QStringLiteral("xmlns:") + ns.prefix().toString(),
                                 ns.namespaceUri().toString());
            for (const auto& a : x.attributes())
                w.writeAttribute(a.qualifiedName().toString(), a.value().toString());
        } else if (t == QXmlStreamReader::EndElement) {
            w.writeEndElement();
        } else if (t == QXmlStreamReader::StartDocument) {
            w.writeStartDocument(x.documentVersion().toString());
        } else {
            w.writeCurrentToken(x);
        }
    }
    // XML that can't be parsed is returned as it stands rather than as a half-written copy.
    if (x.hasError()) return QString::fromUtf8(bytes);
    return r;
}

// A wrong RFC or an unreadable date refuses the receipt outright, while a different total or date
// is put to the user through pregunta. Answering no returns a default result without text, so
// there is no further message to show.
ResultadoCfd ValidaXML(const Cfd& cfd, const DocumentoCfd& doc, const PreguntaCfd& pregunta) {
    if (cfd.rfcEmisor.trimmed() != doc.rfcProveedor.trimmed())
        return aviso(NoImportado + QLatin1Char('\r') +
                     QStringLiteral("El RFC del emisor del comprobante fiscal digital no corresponde al RFC del "
                                    "proveedor de este documento."));
    if (cfd.rfcReceptor.trimmed() != doc.rfcEmpresa.trimmed())
        return aviso(NoImportado + QLatin1Char('\r') +
                     QStringLiteral("El RFC del receptor del comprobante fiscal digital no corresponde al RFC de la "
                                    "empresa."));
    // A document without lines has no total worth comparing. A receipt total that can't be read
    // asks the same question as a different one.
    if (doc.tieneLineas) {
        const std::optional<Currency> total = Currency::fromString(cfd.total.trimmed());
        if ((!total || *total != doc.total) &&
            !pregunta(QStringLiteral("El total del documento no coincide con el total del comprobante fiscal digital.") +
                      QLatin1Char('\r') + AunAsi))
            return {};
    }
    const QDate fecha = cfd.fechaComprobante();
    if (!fecha.isValid())
        return aviso(NoImportado + QLatin1Char('\r') +
                     QStringLiteral("La fecha del comprobante fiscal digital no es válida."));
    // A new document isn't asked about, because AplicaCfd gives it the date of the receipt.
    if (fecha != doc.fecha && !doc.nuevo &&
        !pregunta(QStringLiteral("La fecha del comprobante fiscal digital es diferente a la fecha del documento.") +
                  QLatin1Char('\r') + AunAsi))
        return {};
    ResultadoCfd r;
    r.ok = true;
    return r;
}

QString FolioProveedorCfd(const Cfd& cfd) {
    const QString f = cfd.serie + cfd.folio;
    // Series "A" and folio "123" give "A123". Ten characters or more give an empty string, not a
    // shortened folio that would name another document.
    return f.size() < 10 ? f : QString();
}

QString RfcEmpresa(Conexiones& c) {
    fb::Statement q(c.fbDatabase, &c.fbViewTrans);
    q.setAutoStart(true);
    // REGISTRY is a tree: the join finds the RFC entry whose parent is DatosEmpresa at the top
    // level. With several matches the lowest ELEMENTO_ID wins; with none the result is empty.
    q.setSql(QStringLiteral("SELECT FIRST 1 R.VALOR FROM REGISTRY R JOIN REGISTRY P ON P.ELEMENTO_ID = R.PADRE_ID "
                            "WHERE UPPER(R.NOMBRE) = 'RFC' AND P.NOMBRE = 'DatosEmpresa' AND P.PADRE_ID = 0 "
                            "ORDER BY R.ELEMENTO_ID"));
    q.exec();
    return q.next() ? q.field(0).asString().trimmed() : QString();
}

QString RfcProveedor(Conexiones& c, int proveedorId) {
    fb::Statement q(c.fbDatabase, &c.fbViewTrans);
    q.setAutoStart(true);
    q.setSql(QStringLiteral("SELECT RFC_CURP FROM PROVEEDORES WHERE PROVEEDOR_ID = :p"));
    q.setParam(QStringLiteral("p"), qint64(proveedorId));
    q.exec();
    return q.next() ? q.field(0).asString().trimmed() : QString();
}

// nullopt means that the document has no stored receipt, which differs from a row whose XML is
// empty.
std::optional<QByteArray> CargaCfd(Conexiones& c, int doctoId) {
    fb::Statement q(c.fbDatabase, &c.fbViewTrans);
    q.setAutoStart(true);
    q.setSql(QStringLiteral("SELECT XML FROM CFD_RECIBIDOS WHERE CLAVE_SISTEMA = 'CM' AND DOCTO_ID = :d"));
    q.setParam(QStringLiteral("d"), qint64(doctoId));
    q.exec();
    if (!q.next()) return std::nullopt;
    return q.field(0).asBytes();
}

// Removes the row and clears the TIENE_CFD mark in the same transaction, so the two stay in step.
// Commit and rollback belong to the caller.
void BorraCfd(Conexiones& c, fb::Transaction& tr, int doctoId) {
    fb::Statement q(c.fbDatabase, &tr);
    q.setSql(QStringLiteral("DELETE FROM CFD_RECIBIDOS WHERE CLAVE_SISTEMA = 'CM' AND DOCTO_ID = :d"));
    q.setParam(QStringLiteral("d"), qint64(doctoId));
    q.exec();
    q.setSql(QStringLiteral("UPDATE DOCTOS_CM SET TIENE_CFD = 'N' WHERE DOCTO_CM_ID = :d"));
    q.setParam(QStringLiteral("d"), qint64(doctoId));
    q.exec();
}

// Changes the document in memory and writes nothing to the database. A folio the user has already
// typed is kept, and the date is replaced just for a new document with a valid receipt date.
void AplicaCfd(DocumentoCompra& d, const LecturaCfd& l) {
    d.cfd = DocumentoCompra::Cfd::Importado;
    d.cfdXml = l.bytes;
    if (d.nuevo && l.cfd.fechaComprobante().isValid()) d.fecha = l.cfd.fechaComprobante();
    if (d.folioProv.trimmed().isEmpty()) d.folioProv = FolioProveedorCfd(l.cfd);
}

namespace {

// A write of its own outside the editor's edit: in the store's write transaction (the editor's
// own when it gives one), committed, or rolled back with the failure's text under "Error".
ResultadoCfd escribeAhora(CmpDocumentos& store, const std::function<void(fb::Transaction&)>& escribe) {
    ResultadoCfd r;
    // Stays null if escritura() itself throws, which the rollback below has to allow for.
    fb::Transaction* tr = nullptr;
    try {
        tr = &store.escritura();
        escribe(*tr);
        tr->commit();
        // Set after the commit, so a failed commit is reported as an error too.
        r.ok = true;
    } catch (const std::exception& e) {
        try {
            // A failed commit may leave the transaction open; it is rolled back here so that its
            // changes don't linger.
            if (tr && tr->active()) tr->rollback();
        } catch (const std::exception&) {
            // the attachment is gone: so is what was written
        }
        r.texto = QString::fromLocal8Bit(e.what());
        r.titulo = QStringLiteral("Error");
        r.flags = mb::IconError;
    }
    return r;
}

} // namespace

ResultadoCfd GuardaCfdAhora(Conexiones&, CmpDocumentos& store, int doctoId, const QByteArray& bytes) {
    // The transaction argument goes unused because GuardaXml belongs to the same store that
    // supplied it.
    return escribeAhora(store, [&](fb::Transaction&) { store.GuardaXml(doctoId, bytes); });
}

ResultadoCfd BorraCfdAhora(Conexiones& c, CmpDocumentos& store, int doctoId) {
    return escribeAhora(store, [&](fb::Transaction& tr) { BorraCfd(c, tr, doctoId); });
}

} // namespace cmp
