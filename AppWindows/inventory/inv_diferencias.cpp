/*
 * Reads the report's rows, stages them for printing and writes them to a workbook, with the two
 * lists held by the caller as the only state passed between those steps. Llena goes first: it
 * fills documentos and articulos, joined by idMaestro, and leaves every seleccion mark false. The
 * caller sets the marks, and Imprime and Escribe then skip each document without one. Reads use
 * fbViewTrans, while the print rows go through fbUpdateTrans and are rolled back. Llena and
 * Imprime turn standard exceptions into a ResultadoDif, whereas the filter lists let them reach
 * the caller.
 */
#include "inv_diferencias.h"

#include "base/avisos.h"
#include "base/comun.h"
#include "base/conexiones.h"
#include "fb/statement.h"
#include "fb/transaction.h"
#include "sheet/libro.h"

#include <QHash>
#include <QSet>

#include <cfenv>
#include <cmath>

namespace {

const QString TituloError = QStringLiteral("Error");

ResultadoDif aviso(const QString& texto) { return ResultadoAviso<ResultadoDif>(texto); }

// A database error supplies its own text through text(). Other exceptions carry only what(), which
// is decoded here in the system's local 8-bit encoding.
ResultadoDif error(const std::exception& e) {
    ResultadoDif r;
    r.titulo = TituloError;
    const auto* db = dynamic_cast<const fb::Error*>(&e);
    r.texto = QStringLiteral("Error: \r") + (db ? db->text() : QString::fromLocal8Bit(e.what()));
    r.flags = mb::IconError;
    return r;
}

ResultadoDif bien() {
    ResultadoDif r;
    r.ok = true;
    return r;
}

// Null counts as zero. The left joins give nulls for an article without stock or price, and a sum
// over no rows is null too, so the arithmetic in Llena can go on without testing each field.
double num(const fb::Field& f) {
    return f.isNull() ? 0 : f.asDouble();
}

} // namespace

const QString ReporteDiferencias::EstatusNoAplicado = QStringLiteral("No aplicado");
const QString ReporteDiferencias::TextoReduzcaLineas =
    QStringLiteral("Reduzca la cantidad de lineas seleccionadas");
const QString ReporteDiferencias::TextoReduzcaGrupos =
    QStringLiteral("Reduzca la cantidad de grupos seleccionados");
const QString ReporteDiferencias::TextoSinFolios =
    QStringLiteral("No tiene folios de inventarios sin aplicar.");

// For example {3, 15, 7} gives "3,15,7". An empty list gives an empty string, which callers must
// test for before building a condition, because "in ()" is not valid SQL.
QString ListaIds(const QList<int>& ids) {
    QStringList t;
    for (const int id : ids)
        t << QString::number(id);
    return t.join(QLatin1Char(','));
}

ReporteDiferencias::ReporteDiferencias(Conexiones& c) : m_c(c) {}

double ReporteDiferencias::RedondeaPar(double v) {
    // nearbyint rounds in the current mode; the default one is to nearest, ties to even
    const int modo = std::fegetround();
    // The rounding mode belongs to the whole thread, so the previous one is put back straight
    // after the call. Otherwise later floating-point work in the thread would round differently.
    std::fesetround(FE_TONEAREST);
    const double r = std::nearbyint(v);
    std::fesetround(modo);
    // A value such as -0.4 rounds to negative zero, which compares equal to 0 and so leaves here
    // as plain 0.
    return r == 0 ? 0 : r; // no "-0"
}

// Reads the document list to its end first, then runs the detail query once per document. Two
// helper statements are prepared once and run again with new parameters: one tells whether the
// document has captured counts, the other sums the stock movements for one article.
ResultadoDif ReporteDiferencias::Llena(const FiltroDiferencias& f, QList<DocumentoDif>& documentos,
                                       QList<ArticuloDif>& articulos) {
    documentos.clear();
    articulos.clear();
    // The classifier filters are applied row by row in the loop below, so they are kept as sets
    // for quick lookup. The line and group filters go into the SQL instead.
    const QSet<int> clasificadores(f.clasificadores.cbegin(), f.clasificadores.cend());
    const QSet<int> valores(f.valores.cbegin(), f.valores.cend());
    try {
        fb::Transaction& tr = m_c.fbViewTrans;
        fb::Statement docs(m_c.fbDatabase, &tr);
        docs.setTrimChar(true);
        // A null cancelado is read as 'N', so a document without the mark is listed. The period
        // and warehouse conditions are added only when set, and their parameters are bound after
        // setSql, once the text that names them is in place.
        QString sql =
            QStringLiteral("select docto_invfis_id, almacen_id, folio, fecha, fecha_hora_creacion "
                           "from doctos_invfis where aplicado = 'N' and coalesce(cancelado, 'N') <> 'S'");
        if (f.periodo.activo()) sql += QStringLiteral(" and ") + f.periodo.condicion(QStringLiteral("fecha"));
        if (f.almacenId > 0) sql += QStringLiteral(" and almacen_id = :almacen");
        docs.setSql(sql + QStringLiteral(" order by fecha, docto_invfis_id"));
        f.periodo.enlaza(docs);
        if (f.almacenId > 0) docs.setParam(QStringLiteral("almacen"), qint64(f.almacenId));
        docs.exec();
        // Holds the warehouse and the creation time, which DocumentoDif does not carry but the
        // movement query needs later. lista and documentos grow together, so index n means the
        // same document in both.
        struct Doc {
            qint64 id;
            int almacen;
            QDateTime creado;
        };
        QList<Doc> lista;
        while (docs.next()) {
            DocumentoDif d;
            d.id = docs.field(0).asInt64();
            d.folio = docs.field(2).asString().left(10);
            d.fecha = docs.field(3).asDate();
            d.estatus = EstatusNoAplicado;
            documentos << d;
            lista << Doc{d.id, docs.field(1).asInt(), docs.field(4).asDateTime()};
        }
        docs.close();

        const QString lineas = ListaIds(f.lineas);
        const QString grupos = ListaIds(f.grupos);

        // Counts only the captures that have at least one detail line. A capture header with no
        // lines does not make the document a counted one.
        fb::Statement conteos(m_c.fbDatabase, &tr);
        conteos.setSql(QStringLiteral(
            "select count(*) from kvo_inventario_fisico i where i.docto_invfis_id = :d and "
            "exists (select 1 from kvo_inventario_fisico_det l where l.kvo_in_id = i.kvo_in_id)"));
        conteos.prepare();

        // the article lines; the id lists are integers
        QString det = QStringLiteral(
            "select det.clave_articulo, a.nombre, det.unidades, e.existencia, det.docto_invfis_det_id, "
            "det.articulo_id, "
            "c.clasificador_id, v.valor_clasif_id, p.precio1, "
            "(select sum(l.cantidad) from kvo_inventario_fisico_det l join kvo_inventario_fisico i on "
            "i.kvo_in_id = "
            "l.kvo_in_id where i.docto_invfis_id = det.docto_invfis_id and l.articulo_id = det.articulo_id) "
            "as conteo, "
            "(select min(l.f_captura) from kvo_inventario_fisico_det l join kvo_inventario_fisico i on "
            "i.kvo_in_id = "
            "l.kvo_in_id where i.docto_invfis_id = det.docto_invfis_id and l.articulo_id = det.articulo_id) "
            "as primera "
            "from doctos_invfis_det det join doctos_invfis f on f.docto_invfis_id = det.docto_invfis_id "
            "join articulos a on a.articulo_id = det.articulo_id "
            "left join exival_art(det.articulo_id, f.almacen_id, current_date, 'N') e on 1 = 1 "
            "left join lineas_articulos la on la.linea_articulo_id = a.linea_articulo_id "
            "left join grupos_lineas g on g.grupo_linea_id = la.grupo_linea_id "
            "left join elementos_cat_clasif ec on ec.elemento_id = a.articulo_id "
            "left join clasificadores_cat_valores v on v.valor_clasif_id = ec.valor_clasif_id "
            "left join clasificadores_cat c on c.clasificador_id = v.clasificador_id "
            "left join precios_art(det.articulo_id, 'S', 42, 0, 0, 0, 0) p on 1 = 1 "
            "where det.docto_invfis_id = :d");
        // Compares the same two figures as diferencia, the quantity on hand and the document
        // line's units. The captured count plays no part in this filter.
        if (f.soloDiferencias) det += QStringLiteral(" and coalesce(e.existencia, 0) - det.unidades <> 0");
        if (!f.lineas.isEmpty())
            det += QStringLiteral(" and a.linea_articulo_id in (") + lineas + QLatin1Char(')');
        if (!f.grupos.isEmpty())
            det += QStringLiteral(" and la.grupo_linea_id in (") + grupos + QLatin1Char(')');
        det += QStringLiteral(" order by f.fecha, det.docto_invfis_det_id");

        fb::Statement q(m_c.fbDatabase, &tr);
        q.setTrimChar(true);
        // Adds up entries and exits separately, from applied and uncancelled movements only.
        // "between" includes both ends of the time span. With no movements the query still returns
        // one row, with null sums that num turns into 0.
        fb::Statement mov(m_c.fbDatabase, &tr);
        mov.setSql(QStringLiteral(
            "select sum(iif(i.naturaleza_concepto = 'E', m.unidades, 0)), sum(iif(i.naturaleza_concepto = "
            "'S', "
            "m.unidades, 0)) from doctos_in_det m join doctos_in i on i.docto_in_id = m.docto_in_id "
            "where m.articulo_id = :articulo and i.naturaleza_concepto in ('E', 'S') and i.cancelado = 'N' "
            "and "
            "i.aplicado = 'S' and i.almacen_id = :almacen and i.fecha_hora_creacion between :desde and "
            ":hasta"));
        mov.prepare();

        for (int n = 0; n < lista.size(); ++n) {
            const Doc& d = lista[n];
            conteos.setParam(QStringLiteral("d"), d.id);
            conteos.exec();
            const bool conConteos = conteos.next() && conteos.field(0).asInt64() > 0;
            conteos.close();

            // The limit is on the length of the text, not on the number of ids. Forty ids of four
            // digits take 160 characters plus 39 commas, 199 in all, and pass; a forty-first makes
            // 204 and is refused. The list is the same for every document, so a refusal comes at
            // the first one, and documentos is cut to that row.
            if (lineas.size() > LargoMaximoLista) {
                documentos = documentos.mid(0, n + 1);
                return aviso(TextoReduzcaLineas);
            }
            if (grupos.size() > LargoMaximoLista) {
                documentos = documentos.mid(0, n + 1);
                return aviso(TextoReduzcaGrupos);
            }

            q.setSql(det);
            q.setParam(QStringLiteral("d"), d.id);
            q.exec();
            QSet<int> listados; // the classifier joins give one row per value
            while (q.next()) {
                if (!clasificadores.isEmpty()) {
                    // With a classifier filter set, an article without a classifier is left out.
                    // The value filter sits inside this test, so it narrows the result only when
                    // classifiers are ticked as well.
                    if (q.field(6).isNull() || !clasificadores.contains(q.field(6).asInt())) continue;
                    if (!valores.isEmpty() && (q.field(7).isNull() || !valores.contains(q.field(7).asInt())))
                        continue;
                }
                const int articulo = q.field(5).asInt();
                // This test comes after the classifier filter on purpose: an article with values 4
                // and 9, filtered by 9, is skipped on its first row and must still be accepted on
                // its second. The set is new for each document, so the same article can appear
                // under several.
                if (listados.contains(articulo)) continue;
                listados.insert(articulo);

                ArticuloDif a;
                a.idMaestro = d.id;
                a.clave = q.field(0).asString();
                a.nombre = q.field(1).asString();
                const double unidades = num(q.field(2));
                a.existencia = num(q.field(3));
                // Positive when there is more on hand than the document says: 12 on hand against
                // 10 units gives 2, and at a price of 5 a totalPrecio of 10. It is negative the
                // other way round.
                a.diferencia = a.existencia - unidades;
                a.id = q.field(4).asInt64();
                a.precioUnitario = num(q.field(8));
                a.totalPrecio = a.diferencia * a.precioUnitario;
                // Once the document has any captured count, an article nobody captured shows 0,
                // not its document units. The line's units are used only when the whole document
                // has no captures.
                a.conteo = conConteos ? num(q.field(9)) : unidades;
                // The time span runs from the article's first capture to the creation of the
                // document. Without a capture there is no starting point, so entrada and salida
                // stay at 0.
                if (conConteos && !q.field(10).isNull()) {
                    mov.setParam(QStringLiteral("articulo"), qint64(articulo));
                    mov.setParam(QStringLiteral("almacen"), qint64(d.almacen));
                    mov.setParam(QStringLiteral("desde"), q.field(10).asDateTime());
                    mov.setParam(QStringLiteral("hasta"), d.creado);
                    mov.exec();
                    if (mov.next()) {
                        a.entrada = num(mov.field(0));
                        a.salida = num(mov.field(1));
                    }
                    mov.close();
                }
                // A count of 10 with 3 units in and 1 out since the capture gives 12.
                a.total = a.conteo + a.entrada - a.salida;
                articulos << a;
            }
            q.close();
        }
        return bien();
    } catch (const std::exception& e) {
        return error(e);
    }
}

ResultadoDif ReporteDiferencias::Imprime(const QList<DocumentoDif>& documentos,
                                         const QList<ArticuloDif>& articulos,
                                         const std::function<void()>& imprime) {
    try {
        AccionEscritura accion(m_c);
        // The inner try exists so that the rows are rolled back before the error is turned into a
        // message. The outer one also covers the opening of the write action and the final
        // rollback.
        try {
            fb::Statement q(m_c.fbDatabase, &m_c.fbUpdateTrans);
            q.setSql(QStringLiteral(
                "insert into kvo_temporal (id, cantidad, diferencia, existencia, precio_unitario, "
                "total_precio) values (:id, :cantidad, :diferencia, :existencia, :precio, :total)"));
            q.prepare();
            for (const DocumentoDif& d : documentos) {
                if (!d.seleccion) continue;
                // The whole article list is scanned for each marked document, so the rows go in by
                // document, and within it in the order Llena gave them.
                for (const ArticuloDif& a : articulos) {
                    if (a.idMaestro != d.id) continue;
                    q.setParam(QStringLiteral("id"), a.id);
                    q.setParam(QStringLiteral("cantidad"), a.conteo);
                    q.setParam(QStringLiteral("diferencia"), a.diferencia);
                    q.setParam(QStringLiteral("existencia"), a.existencia);
                    q.setParam(QStringLiteral("precio"), a.precioUnitario);
                    q.setParam(QStringLiteral("total"), a.totalPrecio);
                    q.exec();
                }
            }
            // The callback must have finished reading the rows when it returns, because the
            // rollback follows at once. An exception from it is reported like a failed insert.
            if (imprime) imprime();
        } catch (const std::exception& e) {
            accion.rollback();
            return error(e);
        }
        // the rows were only for this print: rolling back removes them, and only them
        accion.rollback();
        return bien();
    } catch (const std::exception& e) {
        return error(e);
    }
}

void ReporteDiferencias::Escribe(sheet::Libro& l, const QList<DocumentoDif>& documentos,
                                 const QList<ArticuloDif>& articulos) {
    l.Negrita(1, 1, 6);
    l.Valor(1, 1, QStringLiteral("Folio"));
    l.Valor(1, 2, QStringLiteral("Fecha"));
    l.Valor(1, 3, QStringLiteral("Estatus"));
    // fila is the last row written. With two articles, the first marked document takes row 2, its
    // column titles row 3 and the articles rows 4 and 5, so the next document starts at row 6.
    int fila = 1;
    for (const DocumentoDif& d : documentos) {
        if (!d.seleccion) continue;
        ++fila;
        l.Valor(fila, 1, d.folio);
        l.Valor(fila, 2, d.fecha.startOfDay());
        l.Valor(fila, 3, d.estatus);
        l.Ancho(1, 1, 50);
        l.Ancho(2, 2, 16);
        l.Ancho(3, 3, 40);
        l.Congela(1, 0);
        ++fila;
        l.Negrita(fila, 1, 10);
        const QStringList titulos{QStringLiteral("Clave"),      QStringLiteral("Nombre"),
                                  QStringLiteral("Conteo  "),   QStringLiteral("Existencia"),
                                  QStringLiteral("Diferencia"), QStringLiteral("Entrada"),
                                  QStringLiteral("Salida")};
        for (int c = 0; c < titulos.size(); ++c)
            l.Valor(fila, c + 1, titulos[c]);
        for (const ArticuloDif& a : articulos) {
            if (a.idMaestro != d.id) continue;
            ++fila;
            // The key is marked as text because it may look like a number: 00123 stored as a
            // number would lose its zeros.
            l.Formato(fila, 1, sheet::Libro::FormatoTexto);
            l.Valor(fila, 1, a.clave);
            l.Valor(fila, 2, a.nombre);
            l.Valor(fila, 3, a.conteo);
            l.Valor(fila, 4, a.existencia);
            l.Valor(fila, 5, RedondeaPar(a.diferencia));
            l.Valor(fila, 6, RedondeaPar(a.entrada));
            l.Valor(fila, 7, a.salida);
            l.Ancho(4, 10, 16);
        }
    }
}

// Only an empty list is refused. With documents but no marks, the file is still created, holding
// just the first heading row. An exception other than sheet::Error passes to the caller.
ResultadoDif ReporteDiferencias::Exporta(const QList<DocumentoDif>& documentos,
                                         const QList<ArticuloDif>& articulos, QString* archivo,
                                         const std::function<bool(const QString&)>& abre) {
    if (documentos.isEmpty()) return aviso(TextoSinFolios);
    try {
        sheet::Libro libro(sheet::ArchivoNuevo(QStringLiteral("Diferencias")));
        Escribe(libro, documentos, articulos);
        libro.Guarda();
        // The path is handed over before the file is opened, so the caller has it even when
        // opening fails and the result is a warning.
        if (archivo) *archivo = libro.archivo();
        const bool abierto = abre ? abre(libro.archivo()) : sheet::Abre(libro.archivo());
        if (!abierto) return aviso(QStringLiteral("No fue posible abrir el archivo: ") + libro.archivo());
        return bien();
    } catch (const sheet::Error& e) {
        ResultadoDif r;
        r.titulo = TituloError;
        r.texto = e.texto();
        r.flags = mb::IconError;
        return r;
    }
}

// The SQL must return an integer id in its first column and the text to show in its second. The
// rows keep the order the query gives them.
QList<std::pair<int, QString>> ReporteDiferencias::catalogo(const QString& sql) {
    fb::Statement q(m_c.fbDatabase, &m_c.fbViewTrans);
    q.setTrimChar(true);
    q.setSql(sql);
    q.exec();
    QList<std::pair<int, QString>> r;
    while (q.next())
        r << std::pair{q.field(0).asInt(), q.field(1).asString()};
    q.close();
    return r;
}

QList<std::pair<int, QString>> ReporteDiferencias::Almacenes() {
    return catalogo(QStringLiteral("select almacen_id, nombre from almacenes order by nombre"));
}

QList<std::pair<int, QString>> ReporteDiferencias::Grupos() {
    return catalogo(QStringLiteral("select grupo_linea_id, nombre from grupos_lineas order by nombre"));
}

// With groups {2, 5} the condition reads "grupo_linea_id in (2,5)". With none ticked it is left
// out altogether, which is what makes an empty list mean all lines.
QList<std::pair<int, QString>> ReporteDiferencias::Lineas(const QList<int>& grupos) {
    return catalogo(QStringLiteral("select linea_articulo_id, nombre from lineas_articulos") +
                    (grupos.isEmpty() ? QString()
                                      : QStringLiteral(" where grupo_linea_id in (") + ListaIds(grupos) +
                                            QLatin1Char(')')) +
                    QStringLiteral(" order by nombre"));
}

QList<std::pair<int, QString>> ReporteDiferencias::Clasificadores() {
    return catalogo(QStringLiteral("select clasificador_id, nombre from clasificadores_cat order by nombre"));
}

// Values that share a position are ordered by id, so the list comes out in the same order each
// time.
QList<std::pair<int, QString>> ReporteDiferencias::Valores(const QList<int>& clasificadores) {
    return catalogo(QStringLiteral("select valor_clasif_id, valor from clasificadores_cat_valores") +
                    (clasificadores.isEmpty() ? QString()
                                              : QStringLiteral(" where clasificador_id in (") +
                                                    ListaIds(clasificadores) + QLatin1Char(')')) +
                    QStringLiteral(" order by posicion, valor_clasif_id"));
}
