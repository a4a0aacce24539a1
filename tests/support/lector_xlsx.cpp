/*
 * Opens the workbook as a zip archive and reads three of its XML parts in a fixed order: shared
 * strings, styles, then the sheet. The order matters because a cell stores only indexes into the
 * first two, and they are resolved as each cell is read. Absent strings or styles leave empty
 * tables, while an absent sheet throws.
 */
#include "lector_xlsx.h"

#include <QFile>
#include <QList>
#include <QXmlStreamReader>

#include <zip.h>

#include <memory>

namespace lector_xlsx {

namespace {

struct CierraZip {
    // Closes the archive without writing anything back. As the deleter of a unique_ptr it also
    // runs when a later step of Lee() throws.
    void operator()(zip_t* z) const { zip_discard(z); }
};

QByteArray entrada(zip_t* z, const char* nombre) {
    zip_stat_t st;
    // An absent entry gives an empty array, not an error, so the caller decides whether the part
    // is required.
    if (zip_stat(z, nombre, 0, &st) != 0) return {};
    zip_file_t* f = zip_fopen(z, nombre, 0);
    if (!f) throw std::runtime_error(std::string("cannot open ") + nombre);
    QByteArray datos(qsizetype(st.size), '\0');
    const zip_int64_t n = zip_fread(f, datos.data(), st.size);
    zip_fclose(f);
    // A failed read returns -1 and so ends up here too. The entry is closed before the check, so
    // throwing does not leave it open.
    if (n != zip_int64_t(st.size)) throw std::runtime_error(std::string("short read of ") + nombre);
    return datos;
}

// Built-in number formats that matter here.
QString formatoIncorporado(int id) {
    switch (id) {
    case 0:
        return QStringLiteral("General");
    case 1:
        return QStringLiteral("0");
    case 2:
        return QStringLiteral("0.00");
    case 14:
        return QStringLiteral("m/d/yyyy");
    case 49:
        return QStringLiteral("@");
    default:
        // Other ids stay recognizable: 10 becomes "#10".
        return QStringLiteral("#%1").arg(id);
    }
}

} // namespace

Hoja Lee(const QString& archivo) {
    int error = 0;
    std::unique_ptr<zip_t, CierraZip> z(zip_open(QFile::encodeName(archivo).constData(), ZIP_RDONLY, &error));
    if (!z) throw std::runtime_error("not a zip file: " + archivo.toStdString());

    QList<QString> compartidas;
    {
        QXmlStreamReader x(entrada(z.get(), "xl/sharedStrings.xml"));
        QString actual;
        bool dentro = false;
        while (!x.atEnd()) {
            x.readNext();
            if (x.isStartElement() && x.name() == QLatin1String("si")) {
                dentro = true;
                actual.clear();
            } else if (x.isStartElement() && x.name() == QLatin1String("t") && dentro) {
                // A string may be split into several formatted runs, each with its own t element:
                // "Total" and " neto" are joined into "Total neto".
                actual += x.readElementText();
            } else if (x.isEndElement() && x.name() == QLatin1String("si")) {
                // Appended even when empty, because cells refer to strings by their position in
                // this list.
                compartidas << actual;
                dentro = false;
            }
        }
    }

    QHash<int, QString> formatos;
    QList<bool> fuentesNegritas;
    struct Estilo {
        int fuente = 0;
        int formato = 0;
    };
    QList<Estilo> estilos;
    {
        QXmlStreamReader x(entrada(z.get(), "xl/styles.xml"));
        // Tracks the enclosing list, since font and xf elements also occur elsewhere in the styles
        // part. Counting those would shift the indexes that cells and styles use.
        enum { Nada, Fuentes, Xfs } seccion = Nada;
        while (!x.atEnd()) {
            x.readNext();
            if (x.isStartElement()) {
                const auto n = x.name();
                if (n == QLatin1String("numFmt"))
                    formatos.insert(x.attributes().value(QLatin1String("numFmtId")).toInt(),
                                    x.attributes().value(QLatin1String("formatCode")).toString());
                else if (n == QLatin1String("fonts"))
                    seccion = Fuentes;
                else if (n == QLatin1String("cellXfs"))
                    seccion = Xfs;
                else if (n == QLatin1String("font") && seccion == Fuentes)
                    fuentesNegritas << false;
                else if (n == QLatin1String("b") && seccion == Fuentes && !fuentesNegritas.isEmpty())
                    fuentesNegritas.last() = true;
                else if (n == QLatin1String("xf") && seccion == Xfs)
                    estilos << Estilo{x.attributes().value(QLatin1String("fontId")).toInt(),
                                      x.attributes().value(QLatin1String("numFmtId")).toInt()};
            } else if (x.isEndElement() &&
                       (x.name() == QLatin1String("fonts") || x.name() == QLatin1String("cellXfs"))) {
                seccion = Nada;
            }
        }
    }

    Hoja h;
    const QByteArray hoja = entrada(z.get(), "xl/worksheets/sheet1.xml");
    if (hoja.isEmpty()) throw std::runtime_error("no first worksheet in " + archivo.toStdString());
    QXmlStreamReader x(hoja);
    QString ref, tipo;
    Celda c;
    while (!x.atEnd()) {
        x.readNext();
        if (x.isStartElement()) {
            const auto n = x.name();
            const QXmlStreamAttributes a = x.attributes();
            if (n == QLatin1String("col")) {
                // One col element can cover a range: min 2 and max 4 store the same width for
                // columns 2, 3 and 4.
                for (int i = a.value(QLatin1String("min")).toInt();
                     i <= a.value(QLatin1String("max")).toInt(); ++i)
                    h.anchos.insert(i, a.value(QLatin1String("width")).toDouble());
            } else if (n == QLatin1String("pane")) {
                h.congelada = a.value(QLatin1String("state")) == QLatin1String("frozen");
                h.filasCongeladas = a.value(QLatin1String("ySplit")).toInt();
                h.columnasCongeladas = a.value(QLatin1String("xSplit")).toInt();
            } else if (n == QLatin1String("c")) {
                ref = a.value(QLatin1String("r")).toString();
                tipo = a.value(QLatin1String("t")).toString();
                c = Celda{};
                const int s = a.value(QLatin1String("s")).toInt();
                // A cell without a style attribute gets index 0, the first style; an index past
                // the list falls back to font 0 and format 0.
                const Estilo e = s < estilos.size() ? estilos[s] : Estilo{};
                c.negrita = e.fuente < fuentesNegritas.size() && fuentesNegritas[e.fuente];
                // A format code defined in the file wins over the built-in one.
                c.formato = formatos.value(e.formato, formatoIncorporado(e.formato));
                // Stored before any value is seen, so a styled blank cell is present too. The
                // branches below fill in this same entry and keep its bold flag and format.
                h.celdas.insert(ref, c);
            } else if (n == QLatin1String("v")) {
                const QString v = x.readElementText();
                Celda& d = h.celdas[ref];
                d.texto = tipo == QLatin1String("s") || tipo == QLatin1String("str");
                // For type "s" the stored number is an index into the shared strings, and one out
                // of range gives an empty string. Other types keep the text as written.
                d.valor = tipo == QLatin1String("s") ? compartidas.value(v.toInt()) : v;
            } else if (n == QLatin1String("t") && tipo == QLatin1String("inlineStr")) {
                Celda& d = h.celdas[ref];
                d.texto = true;
                // Appends because inline strings can also come in several runs.
                d.valor += x.readElementText();
            }
        }
    }
    return h;
}

} // namespace lector_xlsx
