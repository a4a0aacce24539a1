/*
 * Carries the label list out along three routes. ImprimeBar builds the rows text with ArchivoBar,
 * commits it to disk and then launches the label program with the arguments from ArgumentosBar.
 * ExportaLibro writes the columns and rows its caller picks to a workbook, ticked or not.
 * LlenaTabla expands the ticked rows of mArt into mArtImp, one row per label, and adds attribute
 * values read from the database.
 */
#include "col_salida.h"

#include "articles/col_etiquetas.h"
#include "base/comun.h"
#include "base/configuracion.h"
#include "fb/codec.h"
#include "memtable/table.h"
#include "sheet/libro.h"
#include "base/conexiones.h"
#include "fb/statement.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QSaveFile>
#include <algorithm>
#include <memory>

namespace etiquetas {

const QString MsgSinSeleccion = QString::fromUtf8("No hay artículos seleccionados a imprimir");
const QString MsgNoImprimio = QString::fromUtf8("No fue posible imprimir el archivo, inténtelo manualmente");

QString PrecioCorto(Currency c) {
    // The loop relies on the point that four decimals bring: "12.5000" becomes "12.5", and
    // "100.0000" becomes "100." and then "100". Without a point the zeros of 100 itself would be
    // cut.
    QString t = c.toString(4);
    while (t.endsWith(QLatin1Char('0'))) t.chop(1);
    if (t.endsWith(QLatin1Char('.'))) t.chop(1);
    return t;
}

QByteArray ArchivoBar(const Etiquetas& et) {
    const mt::Table& t = et.mArt;
    const int listas = int(et.tIDPrecio.size());
    // The file carries a single price, that of the last list: lists count from 1, so their number
    // is also the last index. With no lists, -1 leaves the price out of the line.
    const int precio = listas > 0 ? et.campoPrecio(listas) : -1;
    const bool registrado = et.registrado();
    const QLatin1Char coma(',');
    QString texto;
    for (int r = 0; r < t.rowCount(); ++r) {
        if (!t.boolean(r, fImprimir)) continue;
        // The quantity is a value within the line, whereas LlenaTabla repeats the row. With a
        // price and registrado false, a line reads like "A1,3,12.5,P4,Tornillo".
        texto += t.text(r, fClave) + coma + QString::number(t.int64(r, fCantidad)) + coma;
        if (precio >= 0) {
            // A null price leaves its place empty but keeps the comma, so the fields after it do
            // not shift.
            if (!t.isNull(r, precio)) texto += PrecioCorto(t.money(r, precio));
            texto += coma;
        }
        if (!registrado) texto += t.text(r, fLocalizacion) + coma;
        texto += t.text(r, fArticulo) + QLatin1String("\r\n");
    }
    return fb::toCp1252(texto);
}

QString ArchivoDeNombre(const QString& carpeta, const QString& nombre, const QString& extension) {
    if (nombre.isEmpty() || carpeta.isEmpty()) return {};
    // The folder is joined as it stands, so it must end in a separator.
    const QString exacto = nombre + extension;
    if (QFileInfo(carpeta + exacto).isFile()) return carpeta + exacto;
    // the listing matches the extension without regard to case; so must the look-up
    const QStringList archivos = QDir(carpeta).entryList(QDir::Files, QDir::Name);
    // Equal length rules out anything between name and extension: for "Chico" and ".btw",
    // "Chico2.btw" has 10 characters against 9 and is skipped. The name itself must match in case.
    for (const QString& a : archivos)
        if (a.size() == exacto.size() && a.startsWith(nombre) && a.endsWith(extension, Qt::CaseInsensitive))
            return carpeta + a;
    return {};
}

QStringList ArgumentosBar(const QString& carpeta, const QString& formato, const QString& parametros) {
    QString archivo = ArchivoDeNombre(carpeta, formato, QStringLiteral(".btw"));
    // Keeps the argument present when no file is found; ImprimeBar refuses that case before it
    // starts the program.
    if (archivo.isEmpty()) archivo = carpeta + formato + QStringLiteral(".btw");
    QStringList a{QStringLiteral("/f=") + archivo};
    a += QProcess::splitCommand(parametros);
    return a;
}

SalidaBar ImprimeBar(Etiquetas& et, const QString& formato) {
    // The choice is stored before the checks, so it is remembered even when nothing gets printed.
    et.Fmt = formato;
    ajustes::Guarda(et.registro(), ajustes::Formato, formato);
    const QByteArray datos = ArchivoBar(et);
    if (datos.isEmpty()) return {SalidaBar::SinArticulos, MsgSinSeleccion};

    // whole or not at all: the label program never reads half a file
    QSaveFile f(et.BarText);
    // The order of the tests counts: an empty path stops before open, and commit runs only once
    // the full length was written. Leaving without commit drops the temporary file and keeps an
    // earlier rows file as it was.
    if (et.BarText.isEmpty() || !f.open(QIODevice::WriteOnly) || f.write(datos) != datos.size() || !f.commit()) {
        const QString e = et.BarText.isEmpty() ? QStringLiteral("No hay archivo de texto para las etiquetas") : f.errorString();
        return {SalidaBar::ErrorArchivo, e};
    }

    // every ERP user can write these settings: the program must be a file, and nothing goes
    // through a shell
    const QFileInfo exe(et.BarExe);
    // By now the rows file is on disk, and it stays there when NoIniciado is returned.
    if (formato.trimmed().isEmpty() || ArchivoDeNombre(et.CarpetaFmt, formato, QStringLiteral(".btw")).isEmpty() ||
        et.BarExe.isEmpty() || !exe.isFile() || !exe.isExecutable())
        return {SalidaBar::NoIniciado, MsgNoImprimio};
    if (!QProcess::startDetached(exe.absoluteFilePath(), ArgumentosBar(et.CarpetaFmt, formato, et.BarParam),
                                 exe.absolutePath()))
        return {SalidaBar::NoIniciado, MsgNoImprimio};
    return {SalidaBar::Iniciado, QString()};
}

void ExportaLibro(const mt::Table& t, const QList<ColumnaLibro>& columnas, const QList<int>& filas,
                  const QString& archivo, const QDate& hoy) {
    sheet::Libro libro(archivo);
    libro.NombreHoja(QStringLiteral("Cenefa"));
    libro.Valor(1, 1, QStringLiteral("Cenefa - ") + Date2Str(hoy));
    libro.Negrita(1, 1, 1);
    for (int c = 0; c < columnas.size(); ++c) {
        libro.Valor(2, c + 1, columnas[c].titulo);
        libro.Ancho(c + 1, c + 1, columnas[c].tipo == ColumnaLibro::Texto && columnas[c].campo == fArticulo ? 45 : 14);
    }
    if (!columnas.isEmpty()) libro.Negrita(2, 1, int(columnas.size()));
    int fila = 3;
    for (int r : filas) {
        for (int c = 0; c < columnas.size(); ++c) {
            const ColumnaLibro& k = columnas[c];
            switch (k.tipo) {
            case ColumnaLibro::Texto:
                // keys keep their leading zeros
                libro.Formato(fila, c + 1, sheet::Libro::FormatoTexto);
                libro.Valor(fila, c + 1, t.isNull(r, k.campo) ? QVariant() : QVariant(t.text(r, k.campo)));
                break;
            case ColumnaLibro::Moneda:
                libro.Formato(fila, c + 1, QStringLiteral("#,##0.00"));
                // The cell gets a number, not text, already rounded to the two places its format
                // shows. A null price leaves a formatted, empty cell.
                if (!t.isNull(r, k.campo))
                    libro.Valor(fila, c + 1, Redondea(t.money(r, k.campo)).toString(2).toDouble());
                break;
            case ColumnaLibro::SiNo:
                libro.Valor(fila, c + 1, t.boolean(r, k.campo) ? QStringLiteral("S") : QStringLiteral("N"));
                break;
            case ColumnaLibro::General:
                libro.Valor(fila, c + 1, t.value(r, k.campo));
                break;
            }
        }
        ++fila;
    }
    libro.Guarda();
}

} // namespace etiquetas

namespace etiquetas {

void Etiquetas::LlenaTabla() {
    mArtImp.beginUpdate();
    // Ends the update also when a query below throws; otherwise mArtImp would be left in the
    // middle of it.
    struct Fin {
        mt::Table& t;
        ~Fin() { t.endUpdate(); }
    } fin{mArtImp};
    mArtImp.clear();

    // attribute values per article, read once each
    const int nAtrib = int(tCampPart.size());
    std::unique_ptr<fb::Statement> qLibres, qLista;
    if (conCampPart && nAtrib > 0) {
        QStringList cols;
        // The first character of the entry is dropped and the rest quoted, since Firebird matches
        // quoted names exactly. From here on k indexes the result columns, tCampPart, tIDCampPart
        // and campoEsLista alike.
        for (const QString& c : tCampPart) cols << QLatin1Char('"') + c.mid(1) + QLatin1Char('"');
        qLibres = std::make_unique<fb::Statement>(m_c.fbDatabase, &m_c.fbViewTrans);
        qLibres->setTrimChar(true);
        qLibres->setSql(QStringLiteral("SELECT %1 FROM LIBRES_ARTICULOS WHERE ARTICULO_ID = :id")
                            .arg(cols.join(QStringLiteral(", "))));
        qLista = std::make_unique<fb::Statement>(m_c.fbDatabase, &m_c.fbViewTrans);
        qLista->setTrimChar(true);
        qLista->setSql(QStringLiteral("SELECT VALOR_DESPLEGADO FROM LISTAS_ATRIBUTOS "
                                      "WHERE ATRIBUTO_ID = :a AND LISTA_ATRIB_ID = :v"));
    }
    QHash<int, QVariantList> valores;
    auto atributos = [&](int articulo) -> const QVariantList& {
        auto it = valores.find(articulo);
        if (it != valores.end()) return *it;
        QVariantList v;
        for (int k = 0; k < nAtrib; ++k) v << QVariant();
        // Rows without an article ID share the key 0 and get nulls without a query.
        if (articulo > 0) {
            qLibres->setParam(QStringLiteral("id"), articulo);
            qLibres->exec();
            QList<std::pair<int, qint64>> listas; // attribute, list entry
            if (qLibres->next()) {
                for (int k = 0; k < nAtrib; ++k) {
                    const fb::Field f = qLibres->field(k);
                    if (f.isNull()) continue;
                    if (campoEsLista.value(k)) listas.append({k, f.asInt64()});
                    else v[k] = f.asVariant();
                }
            }
            qLibres->close();
            for (const auto& [k, entrada] : listas) {
                qLista->setParam(QStringLiteral("a"), tIDCampPart[k].toInt());
                qLista->setParam(QStringLiteral("v"), entrada);
                qLista->exec();
                if (qLista->next()) v[k] = qLista->field(0).asString();
                qLista->close();
            }
        }
        return *valores.insert(articulo, v);
    };

    const int listas = int(tIDPrecio.size());
    // Columns run fixed fields, two per price list, attributes: with 3 lists the attributes start
    // at NumFijos + 6.
    const int primerAtributo = NumFijos + 2 * listas;
    int consecutivo = 0;
    for (int r = 0; r < mArt.rowCount(); ++r) {
        if (!mArt.boolean(r, fImprimir)) continue;
        // every source refuses more; one print row per label, on the thread the handhelds share
        const qint64 n = mArt.isNull(r, fCantidad) ? 0 : std::min(mArt.int64(r, fCantidad), MaxEtiquetas);
        if (n < 1) continue;
        const int articulo = mArt.isNull(r, fID) ? 0 : mArt.integer(r, fID);
        // Points into valores, where a later insert may move the entries, so it must be used up
        // before atributos is called for the next row.
        const QVariantList* attr = qLibres ? &atributos(articulo) : nullptr;
        for (qint64 i = 0; i < n; ++i) {
            const int d = mArtImp.append();
            for (int f = 0; f < NumFijos; ++f)
                if (f != fConsecutivo && !mArt.isNull(r, f)) mArtImp.set(d, f, mArt.value(r, f));
            // The number runs on across articles: quantities 3 and 2 give 1 to 3, then 4 and 5.
            // That is why the copy above leaves this field out.
            mArtImp.set(d, fConsecutivo, ++consecutivo);
            for (int l = 1; l <= listas; ++l) {
                if (!mArt.isNull(r, campoPrecio(l))) mArtImp.set(d, campoPrecio(l), mArt.money(r, campoPrecio(l)));
                if (!mArt.isNull(r, campoPrecioSN(l)))
                    mArtImp.set(d, campoPrecioSN(l), mArt.money(r, campoPrecioSN(l)));
            }
            if (attr)
                for (int k = 0; k < nAtrib; ++k)
                    if (!attr->at(k).isNull()) mArtImp.setValue(d, primerAtributo + k, attr->at(k));
        }
    }
}

} // namespace etiquetas
