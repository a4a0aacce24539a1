/*
 * Turns the rows of a spreadsheet into purchase lines and keeps the column layout used for that in
 * the settings store. The import reads the sheet, takes a quantity from each row, finds the
 * article id in the database by name or key, and passes both to a callback that supplies the line
 * to be priced. Cell helpers reduce numeric and text cells to decimal text first, so both kinds go
 * through the same parsing. Sheet errors and standard exceptions raised along the way come back as
 * a result holding message, title and icon flags, which the caller can show.
 */
#include "purchasing/cmp_excel.h"

#include "base/avisos.h"
#include "base/comun.h"
#include "base/conexiones.h"
#include "base/configuracion.h"
#include "fb/statement.h"

#include <charconv>
#include <cmath>

namespace cmp {

ColumnasExcel LeeColumnasExcel(AlmacenRegistro& r) {
    ColumnasExcel c;
    // An empty stored value leaves the member's default in place, so a missing setting does not
    // blank a column.
    auto lee = [&r](const ajustes::Ajuste& a, QString& v) {
        const QString s = ajustes::Lee(r, a);
        if (!s.isEmpty()) v = s;
    };
    lee(ajustes::ImpExcelClaveStrC, c.clave);
    lee(ajustes::ImpExcelNombreStrC, c.nombre);
    lee(ajustes::ImpExcelUnidadesStrC, c.unidades);
    lee(ajustes::ImpExcelCostoStrC, c.costo);
    const int renglon = Str2Int(ajustes::Lee(r, ajustes::ImpExcelRenglonC));
    // A row outside 1 to 65535 is ignored: a stored 0 or 70000 keeps the default start row.
    if (renglon >= 1 && renglon <= 65535) c.renglon = renglon;
    return c;
}

void GuardaColumnasExcel(AlmacenRegistro& r, const ColumnasExcel& c) {
    ajustes::Guarda(r, ajustes::ImpExcelClaveStrC, c.clave);
    ajustes::Guarda(r, ajustes::ImpExcelNombreStrC, c.nombre);
    ajustes::Guarda(r, ajustes::ImpExcelUnidadesStrC, c.unidades);
    ajustes::Guarda(r, ajustes::ImpExcelCostoStrC, c.costo);
    ajustes::Guarda(r, ajustes::ImpExcelRenglonC, c.renglon);
}

namespace {

// The shortest decimal text that reads back as the same double, never with an exponent.
QString decimalSimple(double d) {
    if (!std::isfinite(d)) return QString();
    // Fixed notation can be long: the largest double has 309 digits and the smallest needs over
    // 320 characters, so 400 leaves room.
    char buf[400];
    const auto r = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::fixed);
    if (r.ec != std::errc()) return QString();
    QString t = QString::fromLatin1(buf, int(r.ptr - buf));
    // Negative zero is written as "-0"; it is turned into a plain zero.
    return t == u"-0" ? QStringLiteral("0") : t;
}

// The number a cell stands for as decimal text ("" when none).
QString numeroCelda(const sheet::Celda& c) {
    if (c.tipo == sheet::TipoCelda::Numero) return decimalSimple(c.numero);
    if (c.tipo == sheet::TipoCelda::Texto) return c.texto.trimmed();
    return QString();
}

} // namespace

// Text that does not parse, or a value that cannot be rescaled, gives zero, which makes the import
// skip the row.
fb::Decimal CantidadCelda(const sheet::Celda& c) {
    const fb::Decimal cero{0, EscalaCantidad};
    const auto d = fb::Decimal::fromString(numeroCelda(c));
    if (!d) return cero;
    try {
        return d->rescaled(EscalaCantidad);
    } catch (const std::exception&) {
        return cero;
    }
}

Currency ImporteCelda(const sheet::Celda& c) {
    return Currency::fromString(numeroCelda(c)).value_or(Currency());
}

QString TextoCelda(const sheet::Celda& c) {
    if (c.tipo == sheet::TipoCelda::Texto) return c.texto;
    if (c.tipo == sheet::TipoCelda::Numero) return decimalSimple(c.numero);
    return QString();
}

ImportaExcel::ImportaExcel(Conexiones& c) : m_c(c) {}

// Returns 0 when nothing matches, which the import reads as not found. With duplicate names the
// lowest id wins, so repeated imports choose the same article.
int ImportaExcel::porNombre(const QString& nombre) {
    fb::Statement q(m_c.fbDatabase, &m_c.fbViewTrans);
    q.setSql(QStringLiteral("SELECT FIRST 1 ARTICULO_ID FROM ARTICULOS WHERE NOMBRE = :n ORDER BY ARTICULO_ID"));
    q.setParam(QStringLiteral("n"), nombre);
    q.exec();
    return q.next() ? q.field(0).asInt() : 0;
}

int ImportaExcel::porClave(const QString& clave) {
    fb::Statement q(m_c.fbDatabase, &m_c.fbViewTrans);
    q.setSql(QStringLiteral("SELECT FIRST 1 ARTICULO_ID FROM CLAVES_ARTICULOS WHERE CLAVE_ARTICULO = :c ORDER BY ARTICULO_ID"));
    q.setParam(QStringLiteral("c"), clave);
    q.exec();
    return q.next() ? q.field(0).asInt() : 0;
}

ResultadoExcel ImportaExcel::Importa(const QString& archivo, const ColumnasExcel& col, const AgregaArticulo& agrega) {
    try {
        return Importa(sheet::LeeHoja(archivo), col, agrega);
    } catch (const sheet::Error& e) {
        // Only a failure to read the sheet lands here; the other overload turns its own errors
        // into a result.
        ResultadoExcel r;
        r.fallo = true;
        r.texto = QStringLiteral("No fue posible abrir el archivo: ") + e.texto();
        r.titulo = QStringLiteral("Error");
        r.flags = mb::IconError;
        return r;
    }
}

ResultadoExcel ImportaExcel::Importa(const sheet::Hoja& hoja, const ColumnasExcel& col, const AgregaArticulo& agrega) {
    ResultadoExcel r;
    const int cClave = ExcelColumnToIndex(col.clave.trimmed());
    const int cNombre = ExcelColumnToIndex(col.nombre.trimmed());
    const int cUnidades = ExcelColumnToIndex(col.unidades.trimmed());
    const int cCosto = ExcelColumnToIndex(col.costo.trimmed());
    try {
        // Rows count from 1 and the last one is included, so a start row of 0 or less begins at
        // row 1.
        for (int f = std::max(col.renglon, 1); f <= hoja.ultimaFila; ++f) {
            const fb::Decimal unidades = CantidadCelda(hoja.celda(f, cUnidades));
            if (unidades.value <= 0) continue;
            // by name first; the key is tried only when no article has that name
            int id = 0;
            const QString nombre = TextoCelda(hoja.celda(f, cNombre)).trimmed();
            if (!nombre.isEmpty()) id = porNombre(nombre);
            if (id == 0) {
                const QString clave = TextoCelda(hoja.celda(f, cClave)).trimmed();
                if (!clave.isEmpty()) id = porClave(clave);
            }
            if (id == 0) continue;
            // Checked only once a row has a quantity and an article, and before the callback runs,
            // so a bad cost column stops the import with no line added.
            if (cCosto == 0)
                throw sheet::Error(QStringLiteral("La columna de costo \"%1\" no es válida").arg(col.costo));
            LineaCompra* l = agrega(id, unidades);
            // The callback may decline by returning null; such a row is not counted.
            if (!l) continue;
            ++r.importados;
            l->precio = ImporteCelda(hoja.celda(f, cCosto));
            // Runs after the price is set, so the line is calculated with the imported cost.
            l->Calcula();
        }
    } catch (const sheet::Error& e) {
        r.fallo = true;
        r.texto = QStringLiteral("No fue posible abrir el archivo: ") + e.texto();
    } catch (const std::exception& e) {
        r.fallo = true;
        r.texto = QStringLiteral("No fue posible abrir el archivo: ") + QString::fromLocal8Bit(e.what());
    }
    if (r.fallo) {
        r.titulo = QStringLiteral("Error");
        r.flags = mb::IconError;
        return r;
    }
    r.texto = r.importados >= 2  ? QStringLiteral("Se importaron %1 partidas").arg(r.importados)
              : r.importados == 1 ? QStringLiteral("Se importó un artículo")
                                  : QStringLiteral("No se importaron artículos");
    r.titulo = TituloAviso;
    r.flags = mb::IconInformation;
    return r;
}

} // namespace cmp
