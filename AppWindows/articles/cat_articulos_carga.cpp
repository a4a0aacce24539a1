/*
 * Supplies the article list with its data and decides which rows and keys it shows. LeeAtributo
 * turns the settings into a checked column name. That same name must go to CamposArticulos, which
 * shapes the table, and into OpcionesCarga, from which SqlArticulos builds the query that
 * CargaArticulos runs. An article's keys may travel as one text joined by "^", and the key
 * functions walk it piece by piece. FiltroArticulos combines status and search words for each row;
 * the function its filtro() returns holds a pointer to the object, which must outlive it.
 */
#include "cat_articulos_carga.h"

#include "base/busqueda.h"
#include "base/conexiones.h"
#include "base/configuracion.h"
#include "base/registro.h"
#include "fb/statement.h"
#include "memtable/fbload.h"

#include <QRegularExpression>

namespace articulos {

namespace {

const char* const kEstatus[] = {"A", "C", "V", "S", "B"};

// Walks the keys of a joined key text, stopping when `f` answers true.
template <class F> bool recorreClaves(QStringView claves, F&& f) {
    // Without this, an empty text would be walked as one empty key.
    if (claves.isEmpty()) return false;
    qsizetype inicio = 0;
    while (true) {
        // In "A1^B2" the first separator is at 2, giving "A1"; the walk resumes at 3, finds no
        // other and gives "B2" as the last key. Two separators in a row hand `f` an empty key,
        // which the callers skip.
        const qsizetype fin = claves.indexOf(SeparadorClaves, inicio);
        const QStringView clave = claves.mid(inicio, (fin < 0 ? claves.size() : fin) - inicio);
        if (f(clave)) return true;
        if (fin < 0) return false;
        inicio = fin + 1;
    }
}

} // namespace

std::vector<mt::Field> CamposArticulos(const QString& NomCol) {
    using mt::Type;
    // The order must match CampoArt, whose values index these fields. The query lists its columns
    // in another order and has no FECHA_ULTIMA_COMPRA, so a position there is not a position here.
    std::vector<mt::Field> f{
        {QStringLiteral("ARTICULO_ID"), Type::Integer},
        {QStringLiteral("CLAVE_ARTICULO"), Type::Text, LargoClave},
        {QStringLiteral("NOMBRE"), Type::Text, 100},
        {QStringLiteral("ES_ALMACENABLE"), Type::Text, 1},
        {QStringLiteral("ES_JUEGO"), Type::Text, 1},
        {QStringLiteral("ESTATUS"), Type::Text, 1},
        {QStringLiteral("LINEA"), Type::Text, 50},
        {QStringLiteral("UNIDAD_VENTA"), Type::Text, 5},
        {QStringLiteral("UNIDAD_COMPRA"), Type::Text, 5},
        {QStringLiteral("FECHA_ULTIMA_COMPRA"), Type::Date},
        {QStringLiteral("GRUPO"), Type::Text, 50},
    };
    // Added at the end, at position 11, which is fATRIBUTO; without an attribute that position
    // does not exist.
    if (!NomCol.isEmpty()) f.push_back({NomCol, Type::Text, LargoAtributo});
    return f;
}

// ---- the attribute column ----------------------------------------------------------------------

bool NombreColumnaValido(const QString& nombre) {
    // \A and \z bind the whole text, and \z, unlike $, also refuses a trailing line break. The
    // plus sign refuses an empty name.
    static const QRegularExpression re(QStringLiteral("\\A[A-Za-z0-9_$]+\\z"));
    return re.match(nombre).hasMatch();
}

QString ColumnaLibresArticulos(Conexiones& c, const QString& columna) {
    if (!NombreColumnaValido(columna)) return {};
    fb::Statement q(c.fbDatabase, &c.fbViewTrans);
    q.setTrimChar(true);
    // The system table pads its names with blanks, hence the TRIMs. If both "marca" and "MARCA"
    // exist, asking for "marca" sorts the exact spelling first with 0, and only the first row is
    // read.
    q.setSql(QStringLiteral("SELECT TRIM(RDB$FIELD_NAME) FROM RDB$RELATION_FIELDS "
                            "WHERE RDB$RELATION_NAME = 'LIBRES_ARTICULOS' AND UPPER(TRIM(RDB$FIELD_NAME)) = :col "
                            "ORDER BY IIF(TRIM(RDB$FIELD_NAME) = :exacta, 0, 1)"));
    q.setParam(QStringLiteral("col"), columna.toUpper());
    q.setParam(QStringLiteral("exacta"), columna);
    q.exec();
    const QString guardado = q.next() ? q.field(0).asString() : QString();
    // The stored spelling is checked as well, because it is the one that goes into the query text.
    return NombreColumnaValido(guardado) ? guardado : QString();
}

Atributo BuscaAtributo(Conexiones& c, int atributoId) {
    fb::Statement q(c.fbDatabase, &c.fbViewTrans);
    q.setTrimChar(true);
    q.setSql(QStringLiteral("SELECT NOMBRE, NOMBRE_COLUMNA FROM ATRIBUTOS WHERE ATRIBUTO_ID = :id"));
    q.setParam(QStringLiteral("id"), qint64(atributoId));
    q.exec();
    // No such attribute, or one without a name, gives an Atributo whose configurado() is false.
    if (!q.next() || q.field(0).isNull()) return {};
    const QString nombre = q.field(0).asString();
    const QString columna = q.field(1).asString().trimmed();
    q.close();
    // the name goes into the query text: only a plain identifier that the table really has
    const QString guardado = ColumnaLibresArticulos(c, columna);
    if (guardado.isEmpty()) return {};
    // a name of the list's own fields would stand for two columns
    for (const mt::Field& f : CamposArticulos(QString()))
        if (f.name.compare(guardado, Qt::CaseInsensitive) == 0) return {};
    // The caption comes from the ERP's catalogue, but the column name is the system table's
    // spelling, since SqlArticulos quotes it and quoted names are case-sensitive.
    return Atributo{nombre, guardado};
}

Atributo LeeAtributo(Conexiones& c, AlmacenRegistro& r) {
    if (ajustes::Lee(r, ajustes::CampoBusquedaAdicional) != QLatin1String("S")) return {};
    bool ok = false;
    // The whole setting must be a number: " 12 " gives 12, while "12a" or an empty text means no
    // attribute.
    const int id = ajustes::Lee(r, ajustes::CampoParticular).trimmed().toInt(&ok);
    if (!ok) return {};
    return BuscaAtributo(c, id);
}

// ---- the load --------------------------------------------------------------------------------

QString SqlArticulos(const OpcionesCarga& o) {
    // the keys of roles the ERP knows; LIST gives a blob, brought back to the column's length
    QString clave =
        o.TodasLasClaves
            ? QStringLiteral(
                  "CAST(SUBSTRING((SELECT LIST(C.CLAVE_ARTICULO, '^') FROM CLAVES_ARTICULOS C "
                  "WHERE C.ARTICULO_ID = A.ARTICULO_ID AND EXISTS (SELECT 1 FROM ROLES_CLAVES_ARTICULOS R "
                  "WHERE R.ROL_CLAVE_ART_ID = C.ROL_CLAVE_ART_ID)) FROM 1 FOR %1) AS VARCHAR(%1))")
                  .arg(LargoClave)
            : QStringLiteral("(SELECT FIRST 1 C.CLAVE_ARTICULO FROM CLAVES_ARTICULOS C "
                             "JOIN ROLES_CLAVES_ARTICULOS R ON R.ROL_CLAVE_ART_ID = C.ROL_CLAVE_ART_ID "
                             "WHERE C.ARTICULO_ID = A.ARTICULO_ID ORDER BY R.ES_PPAL DESC)");
    if (o.Compras) clave = QStringLiteral("UPPER(%1)").arg(clave);
    QString sql =
        QStringLiteral("SELECT %1 AS CLAVE_ARTICULO, A.ARTICULO_ID, A.NOMBRE, A.ES_ALMACENABLE, A.ES_JUEGO, "
                       "A.ESTATUS, A.UNIDAD_VENTA, A.UNIDAD_COMPRA, L.NOMBRE AS LINEA, G.NOMBRE AS GRUPO")
            .arg(clave);
    // The name cannot be a bound parameter, so it is placed in the text between double quotes.
    // Q_ASSERT is gone from release builds; the check that holds there is the one in
    // CargaArticulos.
    if (!o.NomCol.isEmpty()) {
        Q_ASSERT(NombreColumnaValido(o.NomCol));
        sql += QStringLiteral(", LA.\"%1\"").arg(o.NomCol);
    }
    // Left joins keep articles that have no line, or whose line has no group; those columns then
    // come back null.
    sql += QStringLiteral(" FROM ARTICULOS A"
                          " LEFT JOIN LINEAS_ARTICULOS L ON L.LINEA_ARTICULO_ID = A.LINEA_ARTICULO_ID"
                          " LEFT JOIN GRUPOS_LINEAS G ON G.GRUPO_LINEA_ID = L.GRUPO_LINEA_ID");
    if (!o.NomCol.isEmpty())
        sql += QStringLiteral(" LEFT JOIN LIBRES_ARTICULOS LA ON LA.ARTICULO_ID = A.ARTICULO_ID");
    // An inner join, unlike the others, because here a missing price row must drop the article.
    if (o.Compras)
        sql += QStringLiteral(
            " JOIN PRECIOS_COMPRA PC ON PC.ARTICULO_ID = A.ARTICULO_ID AND PC.PROVEEDOR_ID = :clave_prov");
    return sql;
}

std::optional<qint64> IdProveedor(const QString& Cve_Prov) {
    bool ok = false;
    const qint64 id = Cve_Prov.trimmed().toLongLong(&ok);
    if (!ok) return std::nullopt;
    return id;
}

int CargaArticulos(fb::Database& db, fb::Transaction& tr, mt::Table& t, const OpcionesCarga& o,
                   const QString& Cve_Prov, const std::function<void(int)>& progreso) {
    // Checked before SqlArticulos is called, so a bad name throws without reaching the query text.
    if (!o.NomCol.isEmpty() && !NombreColumnaValido(o.NomCol))
        throw mt::Error(QStringLiteral("Nombre de columna no válido: %1").arg(o.NomCol));
    fb::Statement q(db, &tr);
    q.setTrimChar(true);
    q.setSql(SqlArticulos(o));
    // The parameter exists in the query only in purchases mode. Without a valid id it is bound to
    // null, and since a comparison with null is not true in SQL, the join returns no rows.
    if (o.Compras) {
        const std::optional<qint64> id = IdProveedor(Cve_Prov);
        if (id)
            q.setParam(QStringLiteral("clave_prov"), *id);
        else
            q.setNull(QStringLiteral("clave_prov")); // matches no supplier
    }
    q.exec();
    return mt::appendRows(t, q, progreso, 35);
}

void IndicesArticulos(mt::Table& t) {
    t.addIndexByNames(QStringLiteral("iID"), QStringLiteral("ARTICULO_ID"));
    // iArticulo sorts by the name; the id has its own index, iID.
    t.addIndexByNames(QStringLiteral("iArticulo"), QStringLiteral("NOMBRE"));
    t.addIndexByNames(QStringLiteral("iClave"), QStringLiteral("CLAVE_ARTICULO"));
    t.addIndexByNames(QStringLiteral("iLin"), QStringLiteral("LINEA"));
    t.addIndexByNames(QStringLiteral("iGrp"), QStringLiteral("GRUPO"));
}

// ---- statuses --------------------------------------------------------------------------------

QString TextoEstatus(QStringView letra) {
    if (letra == u"A") return QStringLiteral("Activo");
    if (letra == u"C") return QStringLiteral("Susp. compras");
    if (letra == u"V") return QStringLiteral("Susp. ventas");
    if (letra == u"S") return QStringLiteral("Susp. compras y ventas");
    if (letra == u"B") return QStringLiteral("Baja");
    return QString();
}

QStringList FiltrosEstatus() {
    // The position of each entry is the filter index. A new status needs an entry here, its letter
    // in kEstatus, and the limit of 5 raised in both LetraFiltro and FiltroArticulos::acepta.
    return {QStringLiteral("Todos"),
            QStringLiteral("Solo activos"),
            QStringLiteral("Solo suspensión de compras"),
            QStringLiteral("Solo suspensión de ventas"),
            QStringLiteral("Solo susp. de compras y ventas"),
            QStringLiteral("Solo baja")};
}

QString LetraFiltro(int indice) {
    // Index 3, "Solo suspensión de ventas", reads kEstatus[2], which is "V".
    if (indice < 1 || indice > 5) return QString();
    return QLatin1String(kEstatus[indice - 1]);
}

// ---- keys ------------------------------------------------------------------------------------

bool PasanClaves(QStringView claves, const QStringList& palabras) {
    // All the words must be in the same key: for "AB12^CD34" the words "AB" and "12" pass, but
    // "AB" and "CD" do not.
    return recorreClaves(
        claves, [&](QStringView clave) { return !clave.isEmpty() && PasanPalabras(clave, palabras); });
}

QString ClaveCoincidente(const QString& claves, const QStringList& palabras) {
    if (palabras.isEmpty()) return QString();
    QString r;
    // Answering true ends the walk, so the first matching key wins.
    recorreClaves(claves, [&](QStringView clave) {
        if (clave.isEmpty() || !PasanPalabras(clave, palabras)) return false;
        r = clave.toString();
        return true;
    });
    return r;
}

QString ClaveMostrada(const QString& claves, const QStringList& palabras) {
    const qsizetype sep = claves.indexOf(SeparadorClaves);
    // A text with a single key is shown whole, whether or not it holds the words.
    if (palabras.isEmpty() || sep < 0) return sep < 0 ? claves : claves.left(sep);
    // For "A1^B2^C3" the word "B" shows "B2", a word found in none shows the last key, "C3", and
    // no words at all show "A1".
    const QString coincide = ClaveCoincidente(claves, palabras);
    if (!coincide.isEmpty()) return coincide;
    return claves.mid(claves.lastIndexOf(SeparadorClaves) + 1);
}

// ---- the row filter --------------------------------------------------------------------------

QString TextoBusqueda(Busqueda b) {
    switch (b) {
    case Busqueda::Clave:
        return QStringLiteral("Clave");
    case Busqueda::Linea:
        return QStringLiteral("Línea");
    default:
        return QStringLiteral("Nombre");
    }
}

Busqueda BusquedaDeTexto(const QString& s) {
    if (s == QLatin1String("Clave")) return Busqueda::Clave;
    if (s == QStringLiteral("Línea")) return Busqueda::Linea;
    return Busqueda::Nombre;
}

void FiltroArticulos::ponTexto(const QString& texto) {
    BusquedaLibreLista(ListaP, texto, QStringLiteral(" "));
}

bool FiltroArticulos::acepta(const mt::RowRef& r) const {
    // Index 0 lets every status through, and an index above 5 rejects every row instead of reading
    // past kEstatus.
    if (Estatus > 0) {
        if (Estatus > 5 || r.upper(fESTATUS) != QLatin1String(kEstatus[Estatus - 1])) return false;
    }
    // Tested before the key search so that, without words, articles with no key are listed too;
    // PasanClaves would reject them.
    if (ListaP.isEmpty()) return true;
    // Keys are tested one by one and ignore Campo. For the other columns Campo picks the field, so
    // whoever sets Columna must set Campo to match.
    if (Columna == Busqueda::Clave) return PasanClaves(r.upper(fCLAVE_ARTICULO), ListaP);
    return PasanPalabras(r.upper(Campo), ListaP);
}

} // namespace articulos
