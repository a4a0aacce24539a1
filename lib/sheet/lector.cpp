/*
 * Reads one worksheet of an Excel workbook into a Hoja, choosing the .xlsx or the .xls reader by
 * the first bytes of the file. The .xlsx path walks XML parts inside a zip archive: the workbook
 * names the active sheet, its relationships locate that sheet and the styles, and the cells are
 * then streamed in. The .xls path asks FreeXL for each cell of the first sheet. Both store cells
 * as small entries pointing by offset and length into one text buffer shared by the sheet, and
 * both finish with ordena, which lookups rely on for their binary search. Failures leave as Error,
 * with a message in Spanish for the user.
 */
#include "lector.h"

#include <QDir>
#include <QFile>
#include <QDate>
#include <QList>
#include <QTime>
#include <QXmlStreamReader>
#include <freexl.h>
#include <algorithm>
#include <limits>
#include <memory>
#include <optional>
#include <tuple>
#include <zip.h>

namespace sheet {

// The place is checked first because the column is narrowed to 16 bits for the entry. The text
// goes into the shared buffer even when ponEntrada then drops the cell.
void Hoja::pon(int fila, int columna, const Celda& c) {
    verificaCelda(fila, columna);
    Entrada e{};
    e.fila = fila;
    e.columna = quint16(columna);
    e.tipo = quint8(c.tipo);
    e.numero = c.numero;
    std::tie(e.inicio, e.largo) = guardaTexto(c.texto);
    ponEntrada(e);
}

// Appends the text to the sheet's buffer and returns its offset and length, which is how entries
// refer to it. Offsets are 32 bits wide, so the total is checked before appending. Empty text
// takes no room and gives {0, 0}; equal texts are not merged here, so a caller wanting to share
// one keeps the returned pair.
std::pair<quint32, quint32> Hoja::guardaTexto(QStringView t) {
    if (t.isEmpty()) return {0, 0};
    if (m_textos.size() + t.size() > qsizetype(std::numeric_limits<quint32>::max()))
        throw Error(QStringLiteral("El libro tiene más texto del que se puede leer"));
    const auto inicio = quint32(m_textos.size());
    m_textos.append(t);
    return {inicio, quint32(t.size())};
}

// Empty cells and empty texts are dropped before they can widen the used range or disturb what the
// place already held. In the bounds 0 means "no cell yet", which works because rows and columns
// count from 1.
void Hoja::ponEntrada(const Entrada& e) {
    if (TipoCelda(e.tipo) == TipoCelda::Vacia || (TipoCelda(e.tipo) == TipoCelda::Texto && e.largo == 0)) return;
    if (primeraFila == 0 || e.fila < primeraFila) primeraFila = e.fila;
    if (e.fila > ultimaFila) ultimaFila = e.fila;
    if (primeraColumna == 0 || e.columna < primeraColumna) primeraColumna = e.columna;
    if (e.columna > ultimaColumna) ultimaColumna = e.columna;
    if (m_ordenada && !m_celdas.isEmpty()) {
        const Entrada& u = m_celdas.constLast();
        // The order is strict: a second cell at the same place, say (2,3) after (2,3), also clears
        // the flag, since ordena must then run to collapse the pair.
        if (e.fila < u.fila || (e.fila == u.fila && e.columna <= u.columna)) m_ordenada = false;
    }
    m_celdas.append(e);
}

namespace {
// Row first, then column. The parameters are generic so that the same order serves for sorting
// entries and for searching with a bare place, as celda does.
bool antes(const auto& a, const auto& b) { return a.fila < b.fila || (a.fila == b.fila && a.columna < b.columna); }
} // namespace

// Sorts the entries and leaves one per place, so that celda can search by halves. It returns at
// once when the cells were put in strictly rising order.
void Hoja::ordena() {
    if (m_ordenada) return;
    // stable, so that of two cells at one place the later put is the later here and stays
    std::stable_sort(m_celdas.begin(), m_celdas.end(), [](const Entrada& a, const Entrada& b) { return antes(a, b); });
    // Compacts in place: n is the number kept so far and never passes i, so nothing unread is
    // overwritten. For (1,1)=a, (1,1)=b, (1,2)=c the first slot takes a, then b replaces it, c
    // goes to the second, and n ends at 2.
    qsizetype n = 0;
    for (qsizetype i = 0; i < m_celdas.size(); ++i) {
        if (n > 0 && m_celdas[n - 1].fila == m_celdas[i].fila && m_celdas[n - 1].columna == m_celdas[i].columna)
            m_celdas[n - 1] = m_celdas[i];
        else
            m_celdas[n++] = m_celdas[i];
    }
    m_celdas.resize(n);
    m_celdas.squeeze();
    m_ordenada = true;
}

// The text is copied out of the shared buffer, so the Celda does not depend on the sheet
// afterwards. With length 0 the offset means nothing and texto stays as constructed.
Celda Hoja::aCelda(const Entrada& e) const {
    Celda c;
    c.tipo = TipoCelda(e.tipo);
    c.numero = e.numero;
    if (e.largo > 0) c.texto = m_textos.mid(e.inicio, e.largo);
    return c;
}

// A place outside the sheet, or one without an entry, gives an empty cell rather than an error.
Celda Hoja::celda(int fila, int columna) const {
    if (fila < 1 || fila > MaxFilas || columna < 1 || columna > MaxColumnas) return {};
    struct Lugar {
        int fila, columna;
    } const lugar{fila, columna};
    if (m_ordenada) {
        const auto it = std::lower_bound(m_celdas.cbegin(), m_celdas.cend(), lugar,
                                         [](const Entrada& e, const Lugar& l) { return antes(e, l); });
        if (it != m_celdas.cend() && it->fila == fila && it->columna == columna) return aCelda(*it);
        return {};
    }
    // Before ordena has run, the scan goes backwards so that the latest cell put at a place is
    // found, the same one ordena would keep.
    for (qsizetype i = m_celdas.size() - 1; i >= 0; --i)
        if (m_celdas[i].fila == fila && m_celdas[i].columna == columna) return aCelda(m_celdas[i]);
    return {};
}

namespace {

// ---- .xlsx ----------------------------------------------------------------------------------

// One part of the archive inflated as it is read, so that a large sheet is never held whole. The
// limit is counted on what is inflated: past it, or on a damaged archive, the read stops and
// `fallo` says why.
class ParteZip : public QIODevice {
public:
    // Takes ownership of the open entry and closes it on destruction. The archive must outlive it:
    // in LectorXlsx::lee the Zip is declared first and so destroyed last. It is unbuffered because
    // QXmlStreamReader, its consumer, already keeps a buffer.
    ParteZip(zip_file_t* f, QString nombre, qint64 max) : m_f(f), m_nombre(std::move(nombre)), m_max(max) {
        open(QIODevice::ReadOnly | QIODevice::Unbuffered);
    }
    ~ParteZip() override { zip_fclose(m_f); }
    bool isSequential() const override { return true; }
    const QString& fallo() const { return m_fallo; }

protected:
    // Once a read has failed each later one fails too, so the first reason stays in m_fallo.
    // siguiente looks there when the XML reader stops.
    qint64 readData(char* datos, qint64 max) override {
        if (!m_fallo.isEmpty()) return -1;
        const zip_int64_t n = zip_fread(m_f, datos, zip_uint64_t(max));
        if (n < 0) {
            m_fallo = QStringLiteral("No se puede leer la parte %1 del libro: %2")
                          .arg(m_nombre, QString::fromUtf8(zip_file_strerror(m_f)));
            return -1;
        }
        m_leidos += n;
        // The count includes the block just read. With a limit of 100, reads of 60 and 40 bytes
        // pass, while 60 and 41 make 101 and fail, the last block being withheld from the reader.
        if (m_leidos > m_max) {
            m_fallo = QStringLiteral("La parte %1 del libro excede el tamaño permitido").arg(m_nombre);
            return -1;
        }
        return n;
    }
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    zip_file_t* m_f;
    QString m_nombre;
    qint64 m_max;
    qint64 m_leidos = 0;
    QString m_fallo;
};

// Owns the read-only archive handle and hands out its parts by exact name, either whole (parte,
// requerida) or as a stream (flujo). Both ways hold each part to the same inflated size limit. It
// cannot be copied because two copies would release the same handle.
class Zip {
public:
    explicit Zip(const QString& archivo, qint64 maxParte) : m_max(maxParte) {
        int err = 0;
        m_z = zip_open(QFile::encodeName(archivo).constData(), ZIP_RDONLY, &err);
        if (!m_z) {
            // Without an archive handle the only trace of the failure is the code in err. The
            // message belongs to the zip_error_t, so it is copied into a QString before
            // zip_error_fini releases it.
            zip_error_t e;
            zip_error_init_with_code(&e, err);
            QString t = QString::fromUtf8(zip_error_strerror(&e));
            zip_error_fini(&e);
            throw Error(t);
        }
    }
    ~Zip() {
        // zip_discard closes without trying to write anything back.
        if (m_z) zip_discard(m_z);
    }
    Zip(const Zip&) = delete;
    Zip& operator=(const Zip&) = delete;

    // The inflated part, or nothing when the archive has no entry of that name. The size the
    // archive declares is not trusted: reading stops as soon as the limit is passed.
    std::optional<QByteArray> parte(const QString& nombre) {
        const zip_int64_t i = zip_name_locate(m_z, nombre.toUtf8().constData(), 0);
        if (i < 0) return std::nullopt;
        zip_file_t* f = zip_fopen_index(m_z, zip_uint64_t(i), 0);
        if (!f) throw Error(QStringLiteral("No se puede leer la parte %1 del libro: %2")
                                .arg(nombre, QString::fromUtf8(zip_strerror(m_z))));
        QByteArray datos;
        char buf[65536];
        for (;;) {
            const zip_int64_t n = zip_fread(f, buf, sizeof buf);
            if (n < 0) {
                // The message belongs to the open entry, so it is copied before zip_fclose.
                const QString t = QString::fromUtf8(zip_file_strerror(f));
                zip_fclose(f);
                throw Error(QStringLiteral("No se puede leer la parte %1 del libro: %2").arg(nombre, t));
            }
            if (n == 0) break;
            // Tested before appending, so the buffer itself never grows past the limit.
            if (datos.size() + n > m_max) {
                zip_fclose(f);
                throw Error(QStringLiteral("La parte %1 del libro excede el tamaño permitido").arg(nombre));
            }
            datos.append(buf, qsizetype(n));
        }
        zip_fclose(f);
        return datos;
    }

    // The part to be read as it inflates, or nothing when the archive has no entry of that name.
    std::unique_ptr<ParteZip> flujo(const QString& nombre) {
        const zip_int64_t i = zip_name_locate(m_z, nombre.toUtf8().constData(), 0);
        if (i < 0) return nullptr;
        zip_file_t* f = zip_fopen_index(m_z, zip_uint64_t(i), 0);
        if (!f) throw Error(QStringLiteral("No se puede leer la parte %1 del libro: %2")
                                .arg(nombre, QString::fromUtf8(zip_strerror(m_z))));
        return std::make_unique<ParteZip>(f, nombre, m_max);
    }

    // For the parts without which no sheet can be found, the workbook and its relationships: here
    // a missing part is an error, whereas parte leaves that to the caller.
    QByteArray requerida(const QString& nombre) {
        auto p = parte(nombre);
        if (!p) throw Error(QStringLiteral("El libro no tiene la parte %1").arg(nombre));
        return *p;
    }

private:
    zip_t* m_z = nullptr;
    qint64 m_max;
};

// Advances to the next start element; false at the end. A document type declaration (and with it
// any entity it could declare) is refused.
bool siguiente(QXmlStreamReader& x, const QString& parte) {
    while (!x.atEnd()) {
        const auto t = x.readNext();
        if (t == QXmlStreamReader::DTD)
            throw Error(QStringLiteral("La parte %1 del libro declara un tipo de documento").arg(parte));
        if (t == QXmlStreamReader::StartElement) return true;
    }
    // a part cut short by its limit or a damaged archive says so rather than what the cut left
    if (auto* p = dynamic_cast<ParteZip*>(x.device()); p && !p->fallo().isEmpty()) throw Error(p->fallo());
    if (x.hasError())
        throw Error(QStringLiteral("La parte %1 del libro no es XML válido: %2").arg(parte, x.errorString()));
    return false;
}

// The text of every <t> below the current element, phonetic runs (<rPh>) left out.
QString textoT(QXmlStreamReader& x, const QString& parte) {
    // The reader must stand on the start of the enclosing element, which is why the depth begins
    // at 1; on return it stands on that element's end. The runs of a formatted string are joined:
    // two <r> holding "Ab" and "c" give "Abc". A read error ends the loop with what was gathered
    // and is left for the next call of siguiente to report.
    QString r;
    int prof = 1, enFonetica = 0;
    while (prof > 0 && !x.atEnd()) {
        const auto t = x.readNext();
        if (t == QXmlStreamReader::DTD) throw Error(QStringLiteral("La parte %1 del libro declara un tipo de documento").arg(parte));
        if (t == QXmlStreamReader::StartElement) {
            ++prof;
            if (x.name() == u"rPh") ++enFonetica;
            else if (x.name() == u"t" && !enFonetica) {
                r += x.readElementText(QXmlStreamReader::IncludeChildElements);
                // readElementText has already consumed the end of <t>, so the loop will not see it
                // and the depth is taken back here.
                --prof;
            }
        } else if (t == QXmlStreamReader::EndElement) {
            --prof;
            if (x.name() == u"rPh") --enFonetica;
        }
    }
    return r;
}

// The relationship id is the attribute written with a namespace prefix, commonly r:id. Requiring
// some prefix, whichever it is, tells it from a plain id attribute.
QString atributoId(const QXmlStreamAttributes& a) {
    for (const auto& at : a)
        if (at.name() == u"id" && !at.prefix().isEmpty()) return at.value().toString();
    return QString();
}

// The digits of a row number: the number, or MaxFilas + 1 for any larger one; -1 when it is no
// number.
qint64 numeroFila(QStringView s) {
    s = s.trimmed();
    if (s.isEmpty()) return -1;
    qint64 n = 0;
    for (const QChar c : s) {
        if (c < u'0' || c > u'9') return -1;
        // Capping at each digit keeps a very long number from overflowing. Once the cap is reached
        // further digits leave it there, so the caller still sees a value above MaxFilas.
        n = std::min<qint64>(n * 10 + (c.unicode() - u'0'), MaxFilas + 1);
    }
    return n;
}

// "XFD" for 16384.
QString letras(int columna) {
    QString r;
    // There is no letter for zero, hence the columna - 1 at each step. For 28: 27 % 26 = 1 gives
    // B, 27 / 26 = 1 remains and gives A, so the result is "AB". Column 0 gives an empty string.
    for (; columna > 0; columna = (columna - 1) / 26) r.prepend(QChar(u'A' + (columna - 1) % 26));
    return r;
}

// A place beyond the format's last row or column: no program writes it, the workbook is damaged.
Error fueraDeLaHoja(const QString& que) {
    return Error(QStringLiteral("%1 está fuera de la hoja (la última fila es la %2 y la última columna la %3): "
                                "el libro está dañado")
                     .arg(que)
                     .arg(MaxFilas)
                     .arg(letras(MaxColumnas)));
}

struct Referencia {
    int fila = 0; // 0 when malformed
    int columna = 0;
    bool fuera = false; // well formed, beyond the last row or column
};

// "AB12" -> (12, 28).
Referencia referencia(QStringView r) {
    qint64 col = 0;
    qsizetype i = 0;
    for (; i < r.size() && r[i] >= u'A' && r[i] <= u'Z'; ++i)
        col = std::min<qint64>(col * 26 + (r[i].unicode() - u'A' + 1), MaxColumnas + 1);
    const qint64 fila = numeroFila(r.mid(i));
    if (col == 0 || fila < 1) return {};
    if (fila > MaxFilas || col > MaxColumnas) return {0, 0, true};
    return {int(fila), int(col), false};
}

// A number format shows a date or a time: a built-in date format, or a code whose first section
// holds d, m, y, h or s outside quoted text, escapes and brackets (colours, conditions).
bool formatoFecha(int id, const QString& codigo) {
    if ((id >= 14 && id <= 22) || (id >= 45 && id <= 47)) return true;
    if (codigo.isEmpty()) return false;
    bool comillas = false;
    for (qsizetype i = 0; i < codigo.size(); ++i) {
        const QChar c = codigo[i];
        if (comillas) {
            if (c == u'"') comillas = false;
            continue;
        }
        if (c == u'"') comillas = true;
        else if (c == u'\\' || c == u'_' || c == u'*') ++i; // the next character is literal or a fill
        else if (c == u'[') {
            // elapsed time ([h], [mm], [ss]) is a time; other brackets are colours or conditions
            const qsizetype fin = codigo.indexOf(u']', i);
            const QString dentro = codigo.mid(i + 1, fin < 0 ? -1 : fin - i - 1).toLower();
            // Elapsed time is one letter repeated: in "[mm]" the m counts 2 of 2 characters and
            // matches, while in "[Red]" the r counts 1 of 3 and the bracket is skipped.
            if (!dentro.isEmpty() && dentro.count(dentro[0]) == dentro.size() &&
                (dentro[0] == u'h' || dentro[0] == u'm' || dentro[0] == u's'))
                return true;
            if (fin < 0) return false;
            i = fin;
        } else if (c == u';') return false;
        else {
            const QChar l = c.toLower();
            if (l == u'd' || l == u'm' || l == u'y' || l == u'h' || l == u's') return true;
        }
    }
    return false;
}

// A serial date as the file's date system counts it: "YYYY-MM-DD", "HH:MM:SS" below one day,
// both when there is a time of day. Empty when out of range.
QString textoFecha(double serie, bool base1904) {
    // Written as a negated comparison so that NaN is turned away together with the negatives.
    if (!(serie >= 0) || serie > 2958466) return QString();
    qint64 dias = qint64(serie);
    qint64 segundos = qRound64((serie - double(dias)) * 86400.0);
    // Rounding to whole seconds can reach the next midnight. 1.999999 leaves 86399.91 seconds,
    // which round to 86400, so it becomes day 2 at 00:00:00 instead of an impossible time.
    if (segundos >= 86400) {
        ++dias;
        segundos -= 86400;
    }
    const QTime hora = QTime(0, 0).addSecs(int(segundos));
    // In the 1900 system day 0 is no date, so 0.5 is just "12:00:00". In the 1904 system day 0 is
    // the 1st of January 1904 and is written as a date.
    if (!base1904 && dias == 0) return hora.toString(QStringLiteral("HH:mm:ss"));
    QDate fecha;
    if (base1904) fecha = QDate(1904, 1, 1).addDays(dias);
    // day 60 is the 29th of February 1900, which never was; days before it are one off
    else fecha = QDate(1899, 12, dias < 60 ? 31 : 30).addDays(dias);
    const QString d = fecha.toString(QStringLiteral("yyyy-MM-dd"));
    // 45000 gives "2023-03-15" and 45000.5 gives "2023-03-15 12:00:00".
    return segundos == 0 ? d : d + u' ' + hora.toString(QStringLiteral("HH:mm:ss"));
}

// The cell styles (cellXfs) whose number format shows a date or time.
QList<bool> estilosFecha(const QByteArray& estilos, const QString& parte) {
    QXmlStreamReader x(estilos);
    QHash<int, QString> codigos;
    QList<bool> r;
    // Serves as a flag: -1 outside cellXfs, 0 inside. The <xf> elements of cellStyleXfs have the
    // same name and would shift the positions if they were counted.
    int enXfs = -1;
    while (!x.atEnd()) {
        const auto t = x.readNext();
        if (t == QXmlStreamReader::DTD)
            throw Error(QStringLiteral("La parte %1 del libro declara un tipo de documento").arg(parte));
        if (t == QXmlStreamReader::EndElement && x.name() == u"cellXfs") enXfs = -1;
        if (t != QXmlStreamReader::StartElement) continue;
        if (x.name() == u"numFmt") {
            codigos.insert(x.attributes().value(QLatin1String("numFmtId")).toInt(),
                           x.attributes().value(QLatin1String("formatCode")).toString());
        } else if (x.name() == u"cellXfs") {
            enXfs = 0;
        } else if (x.name() == u"xf" && enXfs >= 0) {
            const int id = x.attributes().value(QLatin1String("numFmtId")).toInt();
            r.append(formatoFecha(id, codigos.value(id)));
        }
    }
    if (x.hasError())
        throw Error(QStringLiteral("La parte %1 del libro no es XML válido: %2").arg(parte, x.errorString()));
    return r;
}

// A target of the workbook's relationships as a name inside the archive.
QString parteDestino(QString destino) {
    destino = destino.startsWith(u'/') ? destino.mid(1) : QStringLiteral("xl/") + destino;
    return QDir::cleanPath(destino);
}

} // namespace

namespace detalle {

struct LectorXlsx {
    static Hoja lee(const QString& archivo, const Limites& limites);
};

// The order of the parts matters: the styles must be known before a number can be told from a
// date, and the shared strings must already lie in the sheet's text before cells can point at
// them.
Hoja LectorXlsx::lee(const QString& archivo, const Limites& limites) {
    Zip zip(archivo, limites.maxParte);

    // the sheets of the workbook and which one is active
    const QString pLibro = QStringLiteral("xl/workbook.xml");
    QXmlStreamReader wb(zip.requerida(pLibro));
    QList<std::pair<QString, QString>> hojas; // name, relationship id
    int activa = 0;
    bool base1904 = false;
    while (siguiente(wb, pLibro)) {
        if (wb.name() == u"workbookPr") {
            const auto v = wb.attributes().value(QLatin1String("date1904"));
            base1904 = v == u"1" || v == u"true";
        } else if (wb.name() == u"workbookView") {
            bool ok = false;
            const int a = wb.attributes().value(QLatin1String("activeTab")).toInt(&ok);
            if (ok) activa = a;
        } else if (wb.name() == u"sheet") {
            // Every sheet is kept, whatever its kind, because activeTab is a zero-based position
            // among all of them.
            hojas.append({wb.attributes().value(QLatin1String("name")).toString(), atributoId(wb.attributes())});
        }
    }
    if (hojas.isEmpty()) throw Error(QStringLiteral("El libro no tiene hojas"));
    // A position that matches no sheet falls back to the first.
    if (activa < 0 || activa >= hojas.size()) activa = 0;

    // the active sheet's part: a name inside the archive, looked up there and nowhere else
    const QString pRels = QStringLiteral("xl/_rels/workbook.xml.rels");
    QXmlStreamReader rels(zip.requerida(pRels));
    QString destino, pEstilos;
    while (siguiente(rels, pRels)) {
        if (rels.name() != u"Relationship") continue;
        const auto a = rels.attributes();
        // Just the ending of Type is compared, since its beginning differs between the
        // transitional and strict forms of the format.
        if (a.value(QLatin1String("Id")) == hojas[activa].second) destino = a.value(QLatin1String("Target")).toString();
        else if (a.value(QLatin1String("Type")).endsWith(u"/styles")) pEstilos = parteDestino(a.value(QLatin1String("Target")).toString());
    }
    if (destino.isEmpty()) throw Error(QStringLiteral("El libro no indica dónde está la hoja %1").arg(hojas[activa].first));
    destino = parteDestino(destino);

    QList<bool> fechas;
    if (pEstilos.isEmpty()) pEstilos = QStringLiteral("xl/styles.xml");
    // The styles are optional: without them fechas stays empty and numeric cells remain numbers.
    if (auto st = zip.parte(pEstilos)) fechas = estilosFecha(*st, pEstilos);

    Hoja h;
    h.nombre = hojas[activa].first;
    // each shared string once, in the sheet's text; the cells point at it
    QList<std::pair<quint32, quint32>> compartidas;
    const QString pCompartidas = QStringLiteral("xl/sharedStrings.xml");
    // A workbook may come without shared strings. Empty ones still add their {0, 0}, because cells
    // refer to these strings by position.
    if (auto ss = zip.flujo(pCompartidas)) {
        QXmlStreamReader x(ss.get());
        while (siguiente(x, pCompartidas))
            if (x.name() == u"si") compartidas.append(h.guardaTexto(textoT(x, pCompartidas)));
    }

    auto parte = zip.flujo(destino);
    if (!parte) throw Error(QStringLiteral("El libro no tiene la parte %1").arg(destino));
    QXmlStreamReader x(parte.get());
    // The place of the last cell read. The r attributes are optional, so a row without one follows
    // the previous row, and a cell without one goes to the next column: after C comes D.
    int fila = 0, col = 0;
    while (siguiente(x, destino)) {
        if (x.name() == u"row") {
            const auto r = x.attributes().value(QLatin1String("r"));
            const qint64 n = numeroFila(r);
            if (n > MaxFilas || (n < 0 && fila >= MaxFilas))
                throw fueraDeLaHoja(n > MaxFilas ? QStringLiteral("La fila %1").arg(r.trimmed().left(24)) : QStringLiteral("La fila siguiente a la %1").arg(fila));
            fila = n >= 0 ? int(n) : fila + 1;
            col = 0;
        } else if (x.name() == u"c") {
            const auto r = x.attributes().value(QLatin1String("r"));
            const Referencia ref = referencia(r);
            if (ref.fuera) throw fueraDeLaHoja(QStringLiteral("La celda %1").arg(r.left(24)));
            // A cell's own reference wins over the row it stands in, and the cells after it count
            // on from there.
            if (ref.fila > 0) {
                fila = ref.fila;
                col = ref.columna;
            } else if (col >= MaxColumnas) {
                throw fueraDeLaHoja(QStringLiteral("La celda siguiente a la %1%2").arg(letras(col)).arg(fila));
            } else {
                ++col;
            }
            // Type and style are copied before moving on, because the attributes are gone once the
            // reader enters the children. A cell without s reads as 0, the first style.
            const QString t = x.attributes().value(QLatin1String("t")).toString();
            const int estilo = x.attributes().value(QLatin1String("s")).toInt();
            QString v;
            bool hayV = false;
            // the cell's children: <f>, <v>, <is>
            while (!x.atEnd()) {
                const auto tk = x.readNext();
                if (tk == QXmlStreamReader::DTD) throw Error(QStringLiteral("La parte %1 del libro declara un tipo de documento").arg(destino));
                if (tk == QXmlStreamReader::EndElement && x.name() == u"c") break;
                if (tk != QXmlStreamReader::StartElement) continue;
                if (x.name() == u"v") {
                    v = x.readElementText(QXmlStreamReader::IncludeChildElements);
                    hayV = true;
                } else if (x.name() == u"is") {
                    v = textoT(x, destino);
                    hayV = true;
                } else {
                    // Skipping the whole child, such as a formula, leaves the value stored beside
                    // it as what is read, and ensures that the next </c> seen is this cell's own.
                    x.skipCurrentElement();
                }
            }
            // A cell that has just a style holds nothing to keep, yet it has already advanced col
            // for the ones after it. The row is below 1 when no usable number has been given yet.
            if (!hayV || fila < 1) continue;
            Hoja::Entrada e{};
            e.fila = fila;
            e.columna = quint16(col);
            TipoCelda tipo = TipoCelda::Numero;
            if (t == u"s") {
                bool ok = false;
                const int i = v.toInt(&ok);
                if (!ok || i < 0 || i >= compartidas.size())
                    // the reader stands past the cell's element: its name is rebuilt from where it was read
                    throw Error(QStringLiteral("La celda %1%2 de la hoja remite a un texto que el libro no tiene")
                                    .arg(letras(col))
                                    .arg(fila));
                tipo = TipoCelda::Texto;
                // Only the offset and length are copied, so a string used by a thousand cells is
                // stored once.
                std::tie(e.inicio, e.largo) = compartidas[i];
            } else if (t == u"str" || t == u"inlineStr") {
                tipo = TipoCelda::Texto;
                std::tie(e.inicio, e.largo) = h.guardaTexto(v);
            } else if (t == u"b") {
                tipo = TipoCelda::Logico;
                e.numero = v.trimmed() == u"1" ? 1 : 0;
                // The text keeps what the file holds, "1" or "0", not a word for it.
                std::tie(e.inicio, e.largo) = h.guardaTexto(v.trimmed());
            } else if (t == u"e") {
                tipo = TipoCelda::Error;
                std::tie(e.inicio, e.largo) = h.guardaTexto(v);
            } else if (t == u"d") {
                tipo = TipoCelda::Fecha;
                // The date arrives as text and is kept as written; numero stays 0, as there is no
                // serial number.
                std::tie(e.inicio, e.largo) = h.guardaTexto(v);
            } else {
                bool ok = false;
                const QString n = v.trimmed();
                e.numero = n.toDouble(&ok);
                QString fecha;
                if (!ok) {
                    if (n.isEmpty()) continue;
                    e.numero = 0;
                    tipo = TipoCelda::Texto; // a number cell that holds none: keep what it says
                    std::tie(e.inicio, e.largo) = h.guardaTexto(n);
                } else if (estilo >= 0 && estilo < fechas.size() && fechas[estilo] &&
                           !(fecha = textoFecha(e.numero, base1904)).isEmpty()) {
                    tipo = TipoCelda::Fecha; // the serial number stays in numero
                    std::tie(e.inicio, e.largo) = h.guardaTexto(fecha);
                } else {
                    std::tie(e.inicio, e.largo) = h.guardaTexto(n);
                }
            }
            e.tipo = quint8(tipo);
            h.ponEntrada(e);
        }
    }
    // A file may list its cells out of order or repeat one, so the sheet is put in order before it
    // is handed over.
    h.ordena();
    return h;
}

} // namespace detalle

namespace {

// ---- .xls -----------------------------------------------------------------------------------

QString errorFreexl(int r) {
    switch (r) {
    case FREEXL_FILE_NOT_FOUND: return QStringLiteral("El archivo no existe");
    case FREEXL_INSUFFICIENT_MEMORY: return QStringLiteral("No hay memoria suficiente para leer el libro");
    default: return QStringLiteral("El libro está dañado o no se puede leer (%1)").arg(r);
    }
}

// Holds the FreeXL handle so that it is closed on each way out of leeXls, exceptions included.
// Copying is disabled because the handle can be closed only once.
class Xls {
public:
    explicit Xls(const QString& archivo) {
        const int r = freexl_open(QFile::encodeName(archivo).constData(), &m_h);
        if (r != FREEXL_OK) throw Error(errorFreexl(r));
    }
    ~Xls() {
        if (m_h) freexl_close(m_h);
    }
    Xls(const Xls&) = delete;
    Xls& operator=(const Xls&) = delete;
    const void* h() const { return m_h; }

private:
    const void* m_h = nullptr;
};

Hoja leeXls(const QString& archivo) {
    Xls xls(archivo);
    unsigned int info = 0;
    // Checked before any cell is touched, so that a protected workbook gets its own message
    // instead of the one for a damaged file.
    if (freexl_get_info(xls.h(), FREEXL_BIFF_PASSWORD, &info) == FREEXL_OK && info == FREEXL_BIFF_OBFUSCATED)
        throw Error(QStringLiteral("El libro está protegido con contraseña"));
    unsigned int hojas = 0;
    int r = freexl_get_info(xls.h(), FREEXL_BIFF_SHEET_COUNT, &hojas);
    if (r != FREEXL_OK) throw Error(errorFreexl(r));
    if (hojas == 0) throw Error(QStringLiteral("El libro no tiene hojas"));
    // the file format's window record names the active tab, which the library does not give: the
    // first sheet is the one a workbook of this age opens on unless saved otherwise
    r = freexl_select_active_worksheet(xls.h(), 0);
    if (r != FREEXL_OK) throw Error(errorFreexl(r));
    Hoja h;
    const char* nombre = nullptr;
    if (freexl_get_worksheet_name(xls.h(), 0, &nombre) == FREEXL_OK && nombre) h.nombre = QString::fromUtf8(nombre);
    unsigned int filas = 0;
    unsigned short columnas = 0;
    r = freexl_worksheet_dimensions(xls.h(), &filas, &columnas);
    if (r != FREEXL_OK) throw Error(errorFreexl(r));
    for (unsigned int f = 0; f < filas; ++f) {
        for (unsigned short c = 0; c < columnas; ++c) {
            FreeXL_CellValue v;
            r = freexl_get_cell_value(xls.h(), f, c, &v);
            if (r != FREEXL_OK) throw Error(errorFreexl(r));
            Celda celda;
            switch (v.type) {
            case FREEXL_CELL_INT:
                celda.tipo = TipoCelda::Numero;
                celda.numero = v.value.int_value;
                celda.texto = QString::number(v.value.int_value);
                break;
            case FREEXL_CELL_DOUBLE:
                celda.tipo = TipoCelda::Numero;
                celda.numero = v.value.double_value;
                // Fifteen significant digits hide the binary remainder: 0.30000000000000004 is
                // written "0.3". numero keeps the full value.
                celda.texto = QString::number(v.value.double_value, 'g', 15);
                break;
            case FREEXL_CELL_TEXT:
            case FREEXL_CELL_SST_TEXT:
                celda.tipo = TipoCelda::Texto;
                celda.texto = QString::fromUtf8(v.value.text_value);
                break;
            case FREEXL_CELL_DATE:
            case FREEXL_CELL_DATETIME:
            case FREEXL_CELL_TIME:
                celda.tipo = TipoCelda::Fecha;
                // FreeXL delivers dates already written out as text, so numero is not set here,
                // whereas the .xlsx reader leaves the serial number in it.
                celda.texto = QString::fromUtf8(v.value.text_value);
                break;
            // Empty cells and other types go straight on to the next column without reaching pon.
            default: continue;
            }
            // FreeXL counts rows and columns from 0, Hoja from 1.
            h.pon(int(f) + 1, int(c) + 1, celda);
        }
    }
    h.ordena();
    return h;
}

} // namespace

// The content decides, not the file's extension. Opening the file here first gives a clear message
// when it cannot be read, and it is closed before the libraries open it again by name. Another
// kind of zip archive passes the first test and is turned away later, when xl/workbook.xml is not
// found; a file shorter than eight bytes cannot match the second.
Hoja LeeHoja(const QString& archivo, const Limites& limites) {
    QFile f(archivo);
    if (!f.open(QIODevice::ReadOnly)) throw Error(QStringLiteral("No se puede abrir el archivo: %1").arg(f.errorString()));
    const QByteArray firma = f.read(8);
    f.close();
    if (firma.startsWith("PK\x03\x04")) return detalle::LectorXlsx::lee(archivo, limites);
    if (firma == QByteArray::fromHex("D0CF11E0A1B11AE1")) return leeXls(archivo);
    throw Error(QStringLiteral("El archivo no es un libro de Excel"));
}

} // namespace sheet
