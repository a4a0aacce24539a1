/*
 * Fills the label list mArt from typed keys, handheld counts, text, XML, workbooks, stock
 * documents or catalogue filters, and prices each article once per selected list. The loaders
 * reduce their source to key or article id plus count and pass it to AgregaArt, or to
 * AgregaArtnReg for articles outside the catalogue. CargaConfig, RevisaErp and PreseleccionaListas
 * must run before CreaCampos, which derives the columns and the prepared statements from their
 * results. m_filaDeId maps each article id to its row, so a repeated article adds labels instead
 * of a second row.
 */
#include "col_etiquetas.h"

#include "articles/cat_articulos_carga.h"
#include "base/avisos.h"
#include "base/busqueda.h"
#include "base/comun.h"
#include "base/conexiones.h"
#include "base/configuracion.h"
#include "base/entorno.h"
#include "base/inifile.h"
#include "base/registro.h"
#include "fb/codec.h"
#include "memtable/fbload.h"
#include "sheet/lector.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QStringDecoder>
#include <QTime>
#include <QXmlStreamReader>
#include <cmath>
#include <limits>

namespace etiquetas {

const QString MsgNoRegistrados = QString::fromUtf8("Tiene activa la configuración para articulos no registrados.");
const QString MsgNoEncontrado = QString::fromUtf8("No fue posible encontrar el artículo");
const QString MsgXmlInvalido = QString::fromUtf8("El XML no es un tipo de cfdi válido");

namespace {

const QString SeccionIni = QStringLiteral("Inventarios");
// In capitals because the same text is compared with RDB$PROCEDURE_NAME, where Firebird stores
// unquoted names in upper case.
const QString ProcPrecio = QStringLiteral("PRECIO_CON_IMPTO_SI");

// The order is part of the contract: rows are built as value lists addressed by position (fClave,
// fCantidad and so on), so a field inserted or moved here needs the same change in those constants
// and in NumFijos.
std::vector<mt::Field> camposFijos(int largoClaveAlt) {
    using mt::Type;
    mt::Field consecutivo{QStringLiteral("Consecutivo"), Type::Integer};
    consecutivo.autoIncrement = true;
    return {
        {QStringLiteral("imprimir"), Type::Bool},
        {QStringLiteral("clave"), Type::Text, 30},
        {QStringLiteral("articulo"), Type::Text, 100},
        {QStringLiteral("cantidad"), Type::Integer},
        consecutivo,
        {QStringLiteral("ID"), Type::Integer},
        {QStringLiteral("dscto"), Type::Double},
        {QStringLiteral("Puntos"), Type::Integer},
        {QStringLiteral("ClaveAlt"), Type::Text, largoClaveAlt},
        {QStringLiteral("Localizacion"), Type::Text, 50},
        {QStringLiteral("Costo_ultima_compra"), Type::Money},
        {QStringLiteral("Fecha_ultima_compra"), Type::Date},
    };
}

// P - P x D / 100, exact, then brought to four decimals (ties to even) like every Currency.
Currency descontado(Currency p, const fb::Decimal& d) {
    // The divisor covers both the percentage and the decimals of the discount: 12.5 arrives as
    // value 125 with scale 1, giving 1000. The 128-bit type keeps the products from overflowing.
    __int128 escala = 100;
    for (int i = 0; i < d.scale; ++i)
        escala *= 10;
    const __int128 num = __int128(p.raw()) * escala - __int128(p.raw()) * d.value;
    __int128 q = num / escala;
    const __int128 r = num % escala;
    const __int128 dos = (r < 0 ? -r : r) * 2;
    // Integer division has cut toward zero, so the remainder decides. For 1.2345 less 10 %, num is
    // 1111050 and escala 100: q is 11110 with remainder 50, a tie, and the even q stays, giving
    // 1.1110. A negative amount moves away from zero by subtracting one.
    if (dos > escala || (dos == escala && (q % 2 != 0))) q += (num < 0 ? -1 : 1);
    return Currency::fromRaw(qint64(q));
}

// The whole part, toward zero (2.7 -> 2, 0.5 -> 0).
qint64 parteEntera(const fb::Decimal& d) {
    qint64 e = 1;
    for (int i = 0; i < d.scale; ++i)
        e *= 10;
    return d.value / e;
}

// A null amount becomes zero, so an article without a price in a list is priced from zero rather
// than skipped.
Currency dinero(const fb::Field& f) {
    return f.isNull() ? Currency() : Currency::fromDecimal(f.asDecimal());
}

} // namespace

// Turns a count read from a file into a number without failing. Text that is no number gives 0,
// which AgregaArt raises to one label.
qint64 EnteroONada(const QString& texto) {
    bool ok = false;
    const QString t = texto.trimmed();
    const qint64 n = t.toLongLong(&ok);
    if (ok) return n;
    static const QRegularExpression digitos(QStringLiteral("^[+-]?[0-9]+$"));
    // Digits that toLongLong refused can only be out of range. They saturate instead of becoming
    // 0, so that twenty nines are refused by the limit in AgregaArt and do not quietly print one
    // label.
    if (!digitos.match(t).hasMatch()) return 0;
    return t.startsWith(QLatin1Char('-')) ? std::numeric_limits<qint64>::min() : std::numeric_limits<qint64>::max();
}

QString MsgCantidadInvalida(const QString& clave, qint64 cantidad) {
    return TextoCantidadInvalidaEn(QStringLiteral("clave ") + clave, QString::number(cantidad));
}

// Decodes by the byte order mark if there is one, else as Windows-1252, and splits on any kind of
// line end. "a", CR LF, "b", CR LF gives two lines; empty data gives none.
QStringList LineasTexto(const QByteArray& datos) {
    QString texto;
    if (auto cod = QStringConverter::encodingForData(datos)) {
        QStringDecoder dec(*cod, QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
        texto = dec.decode(datos);
        // ConvertInitialBom keeps the mark as a character, which would otherwise become part of
        // the first key.
        if (!texto.isEmpty() && texto.front() == QChar(0xFEFF)) texto.remove(0, 1);
    } else {
        texto = fb::fromCp1252(datos);
    }
    // The pairs go first; replacing single carriage returns before them would turn each CR LF into
    // two line ends.
    texto.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    texto.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    QStringList l = texto.split(QLatin1Char('\n'));
    // Drops just the piece after the final line end; blank lines inside the text stay and the
    // loaders skip them.
    if (!l.isEmpty() && l.last().isEmpty()) l.removeLast();
    return l;
}

// Weeks run from Sunday to Saturday and are numbered from the first Sunday of the year; days
// before it belong to no week. In a year that starts on a Monday, week 1 goes from 7 to 13
// January.
QList<Semana> Semanas(int anio) {
    QList<Semana> r;
    QDate base(anio, 1, 1);
    while (base.dayOfWeek() != 7)
        base = base.addDays(1);
    for (int n = 1;; ++n) {
        const QDate ini = base.addDays(7 * (n - 1));
        // Only the first day must lie in the year, so the last week may end in January of the next
        // one.
        if (ini.year() != anio) break;
        const QDate fin = ini.addDays(6);
        auto dia = [](const QDate& d) {
            return QStringLiteral("%1-%2").arg(d.day(), 2, 10, QLatin1Char('0')).arg(ShortMonths[size_t(d.month())]);
        };
        r.append({ini, fin,
                  QStringLiteral("%1: %2 - %3").arg(n, 2, 10, QLatin1Char('0')).arg(dia(ini), dia(fin))});
    }
    return r;
}

// Returns true once the program has started and ended, whatever its exit code; false means that it
// could not be started. The caller must judge the result by what the program left behind.
bool ExecAndWait(const QString& programa, const QStringList& argumentos) {
    if (programa.isEmpty()) return false;
    QProcess p;
    p.setProgram(programa);
    p.setArguments(argumentos);
    p.setWorkingDirectory(QFileInfo(programa).absolutePath());
    p.start();
    if (!p.waitForStarted(-1)) return false;
    // events go on meanwhile (the remote service answers), but no user input
    while (p.state() != QProcess::NotRunning && !p.waitForFinished(30))
        if (QCoreApplication::instance()) QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents, 30);
    return true;
}

QString CarpetaColectora() {
    return getProgramData() + QStringLiteral("/Ostrevia/");
}

// Runs the handheld utility and loads the count file it leaves. False means that no new reading
// arrived, and the list is then untouched; a file that exists but cannot be opened throws.
bool Etiquetas::LeeColectora() {
    const QString carpeta = CarpetaColectora();
    QDir().mkpath(carpeta);
    const QStringList args{QStringLiteral("/exit"), QStringLiteral("/comport:%1").arg(Puerto),
                           QStringLiteral("/ptaddr:") + Address, QStringLiteral("/batch:") + carpeta + QStringLiteral("batch_up.txt")};
    const QString ruta = carpeta + QStringLiteral("conteo.txt");
    const QDateTime previo = QFileInfo(ruta).lastModified(); // invalid when there is none
    const QDateTime inicio = QDateTime::currentDateTime();
    if (!ExecAndWait(ptComExe, args)) return false;
    // only a file this run of the utility wrote is a reading: an earlier one (an earlier reading, a
    // handheld docked badly) counts as none. File times come from a coarser clock than the one
    // read above, so a time other than the file had before counts as written too.
    const QFileInfo conteo(ruta);
    if (!conteo.exists()) return false;
    const QDateTime escrito = conteo.lastModified();
    // Both conditions are needed to reject the file: an older time alone may come from the coarser
    // clock, and an equal time alone may belong to a file rewritten within the same tick. With no
    // earlier file, previo is invalid and differs from any real time.
    if (escrito < inicio && escrito == previo) return false;
    QFile f(conteo.filePath());
    if (!f.open(QIODevice::ReadOnly)) throw ErrorEtiquetas(f.errorString());
    CargaConteo(LineasTexto(f.readAll()));
    return true;
}

Etiquetas::Etiquetas(Conexiones& c, AlmacenRegistro& r, const QString& archivoIni)
    : m_c(c), m_r(r), m_ini(std::make_unique<ArchivoIni>(archivoIni)), m_objetosBase(std::make_unique<ObjetosBase>(c)) {
    // The two tables share their layout except for the length of ClaveAlt. Only mArt gets the
    // indexes.
    mArt.setFields(camposFijos(50));
    mArtImp.setFields(camposFijos(100));
    mArt.addIndexByNames(QStringLiteral("ID"), QStringLiteral("ID"));
    mArt.addIndexByNames(QStringLiteral("Consecutivo"), QStringLiteral("Consecutivo"));
}

Etiquetas::~Etiquetas() = default;

// A value in the settings store wins, then the INI file, then the default; an empty stored value
// counts as not set.
QString Etiquetas::leeIni(const QString& nombre, const QString& valor, const QString& porDefecto) const {
    if (!valor.isEmpty()) return valor;
    return m_ini->ReadString(SeccionIni, nombre, porDefecto);
}

// Reads the settings into members. The prepared statements take the role, warehouse and currency
// from these when preparaConsulta runs, so a later change here has no effect on them until it runs
// again.
void Etiquetas::CargaConfig() {
    using namespace ajustes;
    auto conIni = [&](const Ajuste& a, const QString& porDefecto) {
        return leeIni(a.nombre, Lee(m_r, a), porDefecto);
    };
    // yes/no settings whose INI fallback is a Boolean
    auto sn = [&](const Ajuste& a, const QString& siVerdadero, const QString& siNo) {
        const QString v = Lee(m_r, a);
        if (!v.isEmpty()) return v;
        return m_ini->ReadBool(SeccionIni, a.nombre, false) ? siVerdadero : siNo;
    };
    ptComExe = conIni(exe_ptcomm, QString());
    Puerto = Str2Int(conIni(com, QStringLiteral("1")));
    Address = conIni(pt_address, QStringLiteral("A"));
    BarExe = conIni(BarTenderExe, QString());
    BarParam = conIni(BarTenderParams, QStringLiteral("/P /X"));
    BarText = conIni(BarTenderText, QString());
    CarpetaFmt = conIni(CarpetaFormatos, QString());
    // The folder is given a trailing separator, so that a file name can be appended directly. An
    // empty setting stays empty and does not turn into the root folder.
    if (!CarpetaFmt.isEmpty() && !CarpetaFmt.endsWith(QLatin1Char('/')) && !CarpetaFmt.endsWith(QLatin1Char('\\')))
        CarpetaFmt += QDir::separator();
    // the INI's true means "N" here, as the setting has always been read
    SeleccionarPrecio = sn(ajustes::SeleccionarPrecio, QStringLiteral("N"), QStringLiteral("S")) != QLatin1String("N");
    Fmt = conIni(Formato, QString());
    iMoneda1 = Str2Int(conIni(moneda1, QStringLiteral("-1")));
    ModificaPrecio = sn(ajustes::ModificaPrecio, QStringLiteral("S"), QStringLiteral("N")) == QLatin1String("S");
    Bar = conIni(Impresion, QString()) == QLatin1String("B");
    bModifP1 = sn(ModifP1, QStringLiteral("S"), QStringLiteral("N")) == QLatin1String("S");
    sAlmacenLoc = Lee(m_r, AlmacenLocalizacion).trimmed();
    sRol = Lee(m_r, Rol_clave_etiquetas).trimmed();
    // Zero switches the alternate key off: preparaConsulta then prepares no query for it. It stays
    // zero unless the feature is on and the role is a whole number.
    iIDRolAlt = 0;
    if (Lee(m_r, ClaveAlterna) == QLatin1String("S")) {
        bool ok = false;
        const int v = Lee(m_r, Rol_clave_alterna).trimmed().toInt(&ok);
        iIDRolAlt = ok ? v : 0;
    }
    precSP = Lee(m_r, PrecioPromo) == QLatin1String("S");
    Artnagreg = Lee(m_r, ArtSinRegistro);
}

// Runs a query whose first column is an id and whose second is a name. Trimming removes the blanks
// that pad CHAR columns.
QList<std::pair<int, QString>> Etiquetas::lista(const QString& sql) {
    fb::Statement q(m_c.fbDatabase, &m_c.fbViewTrans);
    q.setTrimChar(true);
    q.execSql(sql);
    QList<std::pair<int, QString>> r;
    while (q.next())
        r.append({q.field(0).asInt(), q.field(1).asString()});
    return r;
}

QList<std::pair<int, QString>> Etiquetas::ListasPrecios() {
    return lista(QStringLiteral("SELECT PRECIO_EMPRESA_ID, NOMBRE FROM PRECIOS_EMPRESA ORDER BY NOMBRE"));
}

QList<std::pair<int, QString>> Etiquetas::Lineas() {
    return lista(QStringLiteral("SELECT LINEA_ARTICULO_ID, NOMBRE FROM LINEAS_ARTICULOS ORDER BY NOMBRE"));
}

QList<std::pair<int, QString>> Etiquetas::Clasificadores() {
    return lista(QStringLiteral("SELECT CLASIFICADOR_ID, NOMBRE FROM CLASIFICADORES_CAT ORDER BY NOMBRE"));
}

QList<std::pair<int, QString>> Etiquetas::Almacenes() {
    return lista(QStringLiteral("SELECT ALMACEN_ID, NOMBRE FROM ALMACENES ORDER BY NOMBRE"));
}

// Restores the selected price lists from numbered settings, at most as many as there are lists.
// The order is that of the settings, not of `listas`, and it fixes which list is price 1, price 2
// and so on. Ids that no longer exist are dropped. CreaCampos must follow, as the columns depend
// on this selection.
void Etiquetas::PreseleccionaListas(const QList<std::pair<int, QString>>& listas) {
    tIDPrecio.clear();
    tNomPrecio.clear();
    for (int v = 1; v <= listas.size(); ++v) {
        const ajustes::Ajuste a = ajustes::listaprecios.numero(v);
        const int id = Str2Int(leeIni(a.nombre, ajustes::Lee(m_r, a), QStringLiteral("0")));
        if (id <= 0) continue;
        for (const auto& l : listas)
            if (l.first == id) {
                tIDPrecio << QString::number(id);
                tNomPrecio << l.second;
                break;
            }
    }
}

// Finds out what this company database offers. It must run before preparaConsulta, which uses
// ConPuntos to choose its joins and suc_id as a procedure argument.
void Etiquetas::RevisaErp() {
    ConPuntos = false;
    try {
        fb::Statement q(m_c.fbDatabase, &m_c.fbViewTrans);
        q.execSql(QStringLiteral("SELECT COUNT(*) FROM ATRIBUTOS WHERE NOMBRE = 'VALOR_PUNTOS'"));
        if (q.next() && q.field(0).asInt() > 0) {
            fb::Statement p(m_c.fbDatabase, &m_c.fbViewTrans);
            // The catalogue may name the attribute while the table lacks the column, so the column
            // is really read. A database error here means no points, not a failed start; an empty
            // table still counts as having them.
            p.execSql(QStringLiteral("SELECT FIRST 1 VALOR_PUNTOS FROM LIBRES_ARTICULOS"));
            p.next();
            ConPuntos = true;
        }
    } catch (const fb::Error&) {
        ConPuntos = false;
    }
    // Outside the try block, so an error in this part reaches the caller. Zero remains when
    // documents have no branch column or no head office is marked.
    suc_id = 0;
    if (m_objetosBase->ExisteCampo(QStringLiteral("DOCTOS_IN"), QStringLiteral("SUCURSAL_ID"))) {
        fb::Statement q(m_c.fbDatabase, &m_c.fbViewTrans);
        q.execSql(QStringLiteral("SELECT FIRST 1 SUCURSAL_ID FROM SUCURSALES WHERE ES_MATRIZ = 'S' ORDER BY SUCURSAL_ID"));
        if (q.next()) suc_id = q.field(0).asInt();
    }
}

// The member changes along with the stored setting, so the loaders follow the new mode at once.
void Etiquetas::GuardaModo(bool noRegistrados) {
    Artnagreg = noRegistrados ? QStringLiteral("S") : QStringLiteral("N");
    ajustes::Guarda(m_r, ajustes::ArtSinRegistro, Artnagreg);
}

// Rebuilds both tables for the selected price lists and extra attributes, and empties the list.
void Etiquetas::CreaCampos() {
    // every read first: a failure leaves the tables and the statements of the lists in use
    struct Atributo {
        int id;
        QString columna;
        QString tipo;
        int longitud;
    };
    QList<Atributo> atributos;
    {
        fb::Statement q(m_c.fbDatabase, &m_c.fbViewTrans);
        q.setTrimChar(true);
        q.execSql(QStringLiteral("SELECT ATRIBUTO_ID, NOMBRE_COLUMNA, TIPO, LONGITUD FROM ATRIBUTOS "
                                 "WHERE CLAVE_OBJETO = 'ARTICULOS' ORDER BY NOMBRE"));
        while (q.next())
            atributos.append({q.field(0).asInt(), q.field(1).asString(), q.field(2).asString(), q.field(3).asInt()});
    }
    QStringList ids, campos;
    QList<bool> esLista;
    std::vector<mt::Field> libres;
    // The settings are numbered slots holding attribute ids, and their order gives the order of
    // the extra columns. Slots without a positive id, or with one no longer in the catalogue, are
    // passed over.
    for (int k = 1; k <= atributos.size(); ++k) {
        const int id = Str2Int(ajustes::Lee(m_r, ajustes::CampoPartEtiqueta.numero(k)));
        if (id <= 0) continue;
        for (const Atributo& a : atributos) {
            if (a.id != id) continue;
            // a column name from the catalogue becomes a field name and, when printing, SQL (which
            // quotes it: the spelling the table has)
            const QString columna = articulos::ColumnaLibresArticulos(m_c, a.columna);
            if (columna.isEmpty()) break;
            // The prefix keeps catalogue columns apart from the fixed fields, which could bear the
            // same name. Text of 50 is the fallback for types not listed below, list attributes
            // among them.
            mt::Field f{QStringLiteral("k") + columna, mt::Type::Text, 50};
            if (a.tipo == QLatin1String("N")) f = {f.name, mt::Type::Double};
            else if (a.tipo == QLatin1String("F")) f = {f.name, mt::Type::DateTime};
            else if (a.tipo == QLatin1String("C")) f.size = a.longitud > 0 ? a.longitud : 0;
            else if (a.tipo == QLatin1String("S")) f.size = 1;
            // The three lists stay parallel: position n is the same attribute in ids, campos and
            // esLista.
            ids << QString::number(a.id);
            campos << f.name;
            esLista << (a.tipo == QLatin1String("L"));
            libres.push_back(f);
            break;
        }
    }
    // The last step that can throw. Everything after it changes the tables, so it may not be moved
    // below the clear() calls.
    preparaConsulta();

    mArt.clear();
    mArtImp.clear();
    // More fields than the fixed ones means an earlier call has extended the tables; they go back
    // to the fixed layout, with the indexes set again. On the first call the constructor's layout
    // is used as it is.
    if (mArt.fieldCount() > NumFijos) {
        mArt.setFields(camposFijos(50));
        mArtImp.setFields(camposFijos(100));
        mArt.addIndexByNames(QStringLiteral("ID"), QStringLiteral("ID"));
        mArt.addIndexByNames(QStringLiteral("Consecutivo"), QStringLiteral("Consecutivo"));
    }
    // Prices come in pairs directly after the fixed fields and before the extra attributes, so
    // their positions depend only on the number of the list. Two lists give Precio1, PrecioSN1,
    // Precio2, PrecioSN2.
    for (int i = 1; i <= tIDPrecio.size(); ++i) {
        mArt.addField({QStringLiteral("Precio%1").arg(i), mt::Type::Money});
        mArt.addField({QStringLiteral("PrecioSN%1").arg(i), mt::Type::Money});
        // The print table calls its first price "precio", without a number, unlike mArt.
        mArtImp.addField({i == 1 ? QStringLiteral("precio") : QStringLiteral("Precio%1").arg(i), mt::Type::Money});
        mArtImp.addField({QStringLiteral("PrecioSN%1").arg(i), mt::Type::Money});
    }
    tCampPart = campos;
    tIDCampPart = ids;
    campoEsLista = esLista;
    conCampPart = !libres.empty();
    for (const mt::Field& f : libres) {
        mArt.addField(f);
        mArtImp.addField(f);
    }
    // The map pointed at rows that have just been removed.
    m_filaDeId.clear();
}

// Builds and prepares the statements that AgregaArt and Articulo reuse for each article, so that a
// long load pays for preparation once. Values that hold for the whole list are bound here; only
// the article, its key and its list price change per call.
void Etiquetas::preparaConsulta() {
    QString campos = QStringLiteral(
        "SELECT A.NOMBRE, "
        "(SELECT FIRST 1 K.CLAVE_ARTICULO FROM CLAVES_ARTICULOS K WHERE K.ARTICULO_ID = A.ARTICULO_ID "
        "AND K.ROL_CLAVE_ART_ID = :rol ORDER BY K.CLAVE_ARTICULO) AS CLAVE, "
        "(SELECT DESCUENTO FROM KVO_GET_DSCTO_ART(0, A.ARTICULO_ID, CURRENT_DATE, CURRENT_TIME, 0)) AS DSCTO, ");
    QString desde = QStringLiteral(" FROM ARTICULOS A");
    // Not every database has this procedure; without it the last purchase comes from the article's
    // own columns. Joining on 1 = 1 keeps the article when the procedure returns no row.
    if (m_objetosBase->ExisteSP(QStringLiteral("GET_ULTCOM_ART"))) {
        campos += QStringLiteral("U.COSTO_ULTIMA_COMPRA, U.FECHA_ULTIMA_COMPRA");
        desde += QStringLiteral(" LEFT JOIN GET_ULTCOM_ART(A.ARTICULO_ID) U ON 1 = 1");
    } else {
        campos += QStringLiteral("A.COSTO_ULTIMA_COMPRA, A.FECHA_ULTIMA_COMPRA");
    }
    // NULL holds the place of a column that is not wanted, so the field numbers in AgregaArt stay
    // fixed: 5 is the location, 6 the points, and the prices begin at 7.
    campos += !sAlmacenLoc.isEmpty() ? QStringLiteral(", N.LOCALIZACION") : QStringLiteral(", NULL");
    if (!sAlmacenLoc.isEmpty())
        desde += QStringLiteral(" LEFT JOIN NIVELES_ARTICULOS N ON N.ARTICULO_ID = A.ARTICULO_ID AND N.ALMACEN_ID = :alm");
    campos += ConPuntos ? QStringLiteral(", L.VALOR_PUNTOS") : QStringLiteral(", NULL");
    if (ConPuntos) desde += QStringLiteral(" LEFT JOIN LIBRES_ARTICULOS L ON L.ARTICULO_ID = A.ARTICULO_ID");
    // One join per list, each with its own alias and parameter. They are outer joins, so an
    // article missing from a list still comes back, with a null price.
    for (int i = 1; i <= tIDPrecio.size(); ++i) {
        campos += QStringLiteral(", P%1.PRECIO").arg(i);
        desde += QStringLiteral(" LEFT JOIN PRECIOS_ARTICULOS P%1 ON P%1.ARTICULO_ID = A.ARTICULO_ID "
                                "AND P%1.PRECIO_EMPRESA_ID = :l%1 AND P%1.MONEDA_ID = :moneda")
                     .arg(i);
    }
    auto qArt = std::make_unique<fb::Statement>(m_c.fbDatabase, &m_c.fbViewTrans);
    qArt->setSql(campos + desde + QStringLiteral(" WHERE A.ARTICULO_ID = :id"));
    qArt->prepare();
    if (qArt->hasParam(QStringLiteral("rol"))) qArt->setParam(QStringLiteral("rol"), qint64(Str2Int(sRol)));
    if (qArt->hasParam(QStringLiteral("alm"))) qArt->setParam(QStringLiteral("alm"), qint64(Str2Int(sAlmacenLoc)));
    if (qArt->hasParam(QStringLiteral("moneda"))) qArt->setParam(QStringLiteral("moneda"), qint64(iMoneda1));
    for (int i = 1; i <= tIDPrecio.size(); ++i)
        qArt->setParam(QStringLiteral("l%1").arg(i), qint64(tIDPrecio[i - 1].toInt()));

    // the tax procedure's inputs, as this ERP version declares them
    int params = 0;
    {
        fb::Statement q(m_c.fbDatabase, &m_c.fbViewTrans);
        q.setSql(QStringLiteral("SELECT COUNT(*) FROM RDB$PROCEDURE_PARAMETERS WHERE RDB$PROCEDURE_NAME = :p "
                                "AND RDB$PARAMETER_TYPE = 0"));
        q.setParam(QStringLiteral("p"), ProcPrecio);
        q.exec();
        params = q.next() ? q.field(0).asInt() : 0;
    }
    std::unique_ptr<fb::Statement> qPrecio;
    // With any other number of inputs no price statement is made. The list still works, and
    // AgregaArt gives one notice that the labels stay without a price.
    if (params >= 9 && params <= 12) {
        QStringList ps;
        for (int i = 1; i <= params; ++i)
            ps << QStringLiteral(":p%1").arg(i);
        qPrecio = std::make_unique<fb::Statement>(m_c.fbDatabase, &m_c.fbViewTrans);
        qPrecio->setSql(QStringLiteral("SELECT FIRST 1 * FROM %1(%2)").arg(ProcPrecio, ps.join(QStringLiteral(", "))));
        qPrecio->prepare();
        auto p = [&](int i, const fb::ParamValue& v) { qPrecio->setParam(QStringLiteral("p%1").arg(i), v); };
        const QString S = QStringLiteral("S"), N = QStringLiteral("N");
        // p1 and p2, the article and its list price, are left for precioConImpuesto. Up to eleven
        // inputs share one layout that grows at the end, so p10 and p11 are bound only where they
        // exist; twelve inputs have a layout of their own.
        if (params < 12) {
            p(3, S);
            p(4, QStringLiteral("P"));
            p(5, qint64(0));
            p(6, qint64(0));
            p(7, qint64(0));
            p(8, N);
            p(9, S);
            if (params >= 10) p(10, qint64(suc_id));
            if (params >= 11) p(11, qint64(0));
        } else {
            p(3, S);
            for (int i = 4; i <= 7; ++i)
                p(i, qint64(0));
            p(8, N);
            p(9, N);
            p(10, qint64(0));
            p(11, qint64(0));
            p(12, QStringLiteral("I"));
        }
    }
    // One key may belong to several articles; the row with the lowest CLAVE_ARTICULO_ID decides,
    // which makes the answer repeatable.
    auto qClave = std::make_unique<fb::Statement>(m_c.fbDatabase, &m_c.fbViewTrans);
    qClave->setSql(QStringLiteral("SELECT FIRST 1 ARTICULO_ID FROM CLAVES_ARTICULOS WHERE CLAVE_ARTICULO = :c "
                                    "ORDER BY CLAVE_ARTICULO_ID"));
    std::unique_ptr<fb::Statement> qAlt;
    if (iIDRolAlt != 0) {
        qAlt = std::make_unique<fb::Statement>(m_c.fbDatabase, &m_c.fbViewTrans);
        qAlt->setSql(QStringLiteral("SELECT FIRST 1 K.CLAVE_ARTICULO FROM CLAVES_ARTICULOS K "
                                      "JOIN ROLES_CLAVES_ARTICULOS R ON R.ROL_CLAVE_ART_ID = K.ROL_CLAVE_ART_ID "
                                      "WHERE K.ARTICULO_ID = :a AND K.ROL_CLAVE_ART_ID = :r ORDER BY K.CLAVE_ARTICULO"));
    }
    // only once all are prepared: a failure keeps those of the lists in use
    m_qArt = std::move(qArt);
    m_qPrecio = std::move(qPrecio);
    m_qClave = std::move(qClave);
    m_qAlt = std::move(qAlt);
    m_paramsPrecio = params;
}

// Needs m_qPrecio, which may be null: the caller checks it. Without a row the price is zero. The
// statement is closed so that it can run again for the next list.
Currency Etiquetas::precioConImpuesto(int articulo, Currency lista) {
    m_qPrecio->setParam(QStringLiteral("p1"), qint64(articulo));
    m_qPrecio->setParam(QStringLiteral("p2"), lista);
    m_qPrecio->exec();
    Currency p;
    if (m_qPrecio->next()) p = dinero(m_qPrecio->field(0));
    m_qPrecio->close();
    return p;
}

// Finds an article by any of its keys, whatever their role; 0 means not found. The statements are
// prepared on first use if CreaCampos has not done so.
int Etiquetas::Articulo(const QString& clave) {
    if (!m_qClave) preparaConsulta();
    // a text longer than the ERP's key finds nothing, as the remote look-ups
    ParametroBusqueda(*m_qClave, QStringLiteral("c"), clave);
    m_qClave->exec();
    const int id = m_qClave->next() ? m_qClave->field(0).asInt() : 0;
    m_qClave->close();
    return id;
}

// Rows and map must be cleared together, or the map would keep ids of rows that are gone.
void Etiquetas::Limpia() {
    mArt.clear();
    m_filaDeId.clear();
}

// Labels already in the list for an article, 0 if it is not there. The map can outlive a row, so
// the entry counts only if the row still exists and still holds this article.
qint64 Etiquetas::etiquetasDe(int ID) const {
    const auto it = m_filaDeId.constFind(ID);
    if (it == m_filaDeId.constEnd()) return 0;
    const int fila = mArt.rowOfId(it.value());
    return fila >= 0 && mArt.integer(fila, fID) == ID ? mArt.int64(fila, fCantidad) : 0;
}

// Adds labels for one article, by id if ID is not 0, else by key. An article already listed only
// has its count raised; a new one is read, priced and appended. False means that nothing was
// added, and Aviso, if set, has been told why.
bool Etiquetas::AgregaArt(const QString& Clave, int ID, qint64 Cantidad) {
    if (!m_qArt) preparaConsulta();
    // Sources without a usable count send 0, and an article named there gets at least one label.
    if (Cantidad < 1) Cantidad = 1;
    if (ID == 0) ID = Articulo(Clave);
    QString alterna;
    if (m_qAlt && ID != 0) {
        m_qAlt->setParam(QStringLiteral("a"), qint64(ID));
        m_qAlt->setParam(QStringLiteral("r"), qint64(iIDRolAlt));
        m_qAlt->exec();
        if (m_qAlt->next()) alterna = m_qAlt->field(0).asString().trimmed();
        m_qAlt->close();
    }
    if (ID == 0) {
        if (Aviso) Aviso(MsgNoEncontrado);
        return false;
    }
    // a repeated article costs one lookup: its row gets the labels, nothing else changes
    if (auto it = m_filaDeId.constFind(ID); it != m_filaDeId.constEnd()) {
        const int fila = mArt.rowOfId(it.value());
        if (fila >= 0 && mArt.integer(fila, fID) == ID) {
            // The room left is compared, not the sum: a saturated count from EnteroONada plus the
            // labels already there would overflow. With 3 places left, 3 are accepted and 4
            // refused, and the row keeps its old count.
            const qint64 antes = mArt.int64(fila, fCantidad);
            if (Cantidad > MaxEtiquetas - antes) {
                if (Aviso) Aviso(MsgCantidadInvalida(mArt.text(fila, fClave), Cantidad));
                return false;
            }
            mArt.set(fila, fCantidad, antes + Cantidad);
            return true;
        }
        // The mapped row is gone or holds another article, so the entry is dropped and the article
        // is added as new.
        m_filaDeId.remove(ID);
    }
    m_qArt->setParam(QStringLiteral("id"), qint64(ID));
    m_qArt->exec();
    if (!m_qArt->next()) {
        m_qArt->close();
        if (Aviso) Aviso(MsgNoEncontrado);
        return false;
    }
    QVariantList v(mArt.fieldCount());
    v[fImprimir] = true;
    v[fClave] = m_qArt->field(1).isNull() ? QString() : m_qArt->field(1).asString().trimmed();
    // Checked after the article has been read, so that the notice can name its key when the caller
    // passed only an id. The open statement is closed on this way out too.
    if (Cantidad > MaxEtiquetas) {
        m_qArt->close();
        if (Aviso) Aviso(MsgCantidadInvalida(Clave.isEmpty() ? v[fClave].toString() : Clave, Cantidad));
        return false;
    }
    v[fArticulo] = m_qArt->field(0).asString().trimmed();
    v[fCantidad] = Cantidad;
    v[fID] = ID;
    const fb::Decimal dscto = m_qArt->field(2).isNull() ? fb::Decimal{} : m_qArt->field(2).asDecimal();
    v[fDscto] = dscto.toDouble();
    v[fCostoUltimaCompra] = QVariant::fromValue(dinero(m_qArt->field(3)));
    if (!m_qArt->field(4).isNull()) v[fFechaUltimaCompra] = m_qArt->field(4).asDate();
    if (!sAlmacenLoc.isEmpty()) v[fLocalizacion] = m_qArt->field(5).asString().trimmed();
    if (ConPuntos) v[fPuntos] = m_qArt->field(6).asInt64();
    v[fClaveAlt] = alterna;
    QList<Currency> listas;
    // Price n of the selection is field 6 + n of the query: the first list is field 7.
    for (int i = 1; i <= tIDPrecio.size(); ++i)
        listas << dinero(m_qArt->field(6 + i));
    m_qArt->close();
    // Told once in the life of the object, not once per article; without selected lists there is
    // nothing to price and no notice.
    if (!m_qPrecio && !tIDPrecio.isEmpty() && !m_avisoPrecio) {
        m_avisoPrecio = true;
        if (Aviso)
            Aviso(QString::fromUtf8("El procedimiento %1 de esta versión del ERP recibe %2 parámetros y no se "
                                    "puede usar: las etiquetas quedan sin precio.")
                      .arg(ProcPrecio)
                      .arg(m_paramsPrecio));
    }
    for (int i = 1; i <= listas.size() && m_qPrecio; ++i) {
        const Currency p = precioConImpuesto(ID, listas[i - 1]);
        // A negative result is shown as price zero, and the discounted column stays unset.
        if (p < Currency()) {
            v[campoPrecio(i)] = QVariant::fromValue(Currency());
        } else {
            // PrecioSN holds the discounted price. Precio repeats it unless precSP is set, which
            // keeps the full one: 100 less 15 % gives 85 in both columns, or 100 and 85 with
            // precSP.
            const Currency sn = descontado(p, dscto);
            v[campoPrecio(i)] = QVariant::fromValue(precSP ? p : sn);
            v[campoPrecioSN(i)] = QVariant::fromValue(sn);
        }
    }
    const int fila = mArt.append(v);
    // The map keeps the row's id, not its position, and rowOfId finds the position when it is
    // needed.
    m_filaDeId.insert(ID, mArt.rowId(fila));
    return true;
}

// Adds an article that is not looked up in the catalogue, taking its data from the source. It
// leaves the article id unset and the map untouched, so repeated keys get separate rows. The
// return value does not tell whether a row was added; CargaTexto compares row counts for that.
bool Etiquetas::AgregaArtnReg(const QString& clave, const QString& nombre, const QString& localizacion,
                              const QString& cantidad) {
    if (nombre.isEmpty()) {
        if (Aviso) Aviso(QString::fromUtf8("El artículo con clave %1 no tiene nombre.").arg(clave));
        return false;
    }
    bool ok = false;
    const qint64 n = cantidad.trimmed().toLongLong(&ok);
    // Unlike AgregaArt, which receives a number, this takes the count as text, and text that is no
    // whole number throws and ends the whole load.
    if (!ok) throw ErrorEtiquetas(QString::fromUtf8("\"%1\" no es un número entero").arg(cantidad));
    if (n > MaxEtiquetas) {
        if (Aviso) Aviso(MsgCantidadInvalida(clave, n));
        return false;
    }
    QVariantList v(mArt.fieldCount());
    v[fImprimir] = true;
    v[fClave] = clave;
    v[fArticulo] = nombre;
    v[fCantidad] = n;
    v[fLocalizacion] = localizacion;
    mArt.append(v);
    return false;
}

// bModifP1 opens every price to editing; ModificaPrecio opens only those that are zero.
bool Etiquetas::precioEditable(int fila, int i) const {
    return (ModificaPrecio && mArt.money(fila, campoPrecio(i)) == Currency()) || bModifP1;
}

// Replaces the list with the lines of a handheld count, "key,count". "A1,5" asks for five labels
// of A1; lines without a comma are skipped, and an unreadable count gives one label. Returns how
// many lines were accepted, which can exceed the rows when keys repeat.
int Etiquetas::CargaConteo(const QStringList& lineas) {
    Limpia();
    int n = 0;
    mt::UpdateGuard g(mArt);
    for (const QString& l : lineas) {
        const int coma = l.indexOf(QLatin1Char(','));
        if (coma < 0) continue;
        n += AgregaArt(l.left(coma), 0, EnteroONada(l.mid(coma + 1))) ? 1 : 0;
    }
    return n;
}

int Etiquetas::CargaTexto(const QStringList& lineas) {
    Limpia();
    int n = 0;
    mt::UpdateGuard g(mArt);
    for (const QString& l : lineas) {
        if (!l.contains(QLatin1Char(','))) continue;
        const QStringList c = l.split(QLatin1Char(','));
        if (registrado()) {
            // The count is the fourth field, or the last one in shorter lines: both "A1,x,y,5" and
            // "A1,5" ask for five. Anything after the fourth is joined to it, so "A1,x,y,5,6" has
            // no readable count and gives one label.
            const QString cuenta = c.size() >= 4 ? c.mid(3).join(QLatin1Char(',')) : c.last();
            n += AgregaArt(c.first(), 0, EnteroONada(cuenta)) ? 1 : 0;
        } else {
            // Here the fields are key, name, count and location: "A1,Soap,4,B2" gives four labels
            // of Soap at B2. The count is whatever lies between the second and the last comma. A
            // named article in a line with fewer than four fields has an empty count, and
            // AgregaArtnReg throws.
            const int primera = l.indexOf(QLatin1Char(','));
            const int segunda = l.indexOf(QLatin1Char(','), primera + 1);
            const int ultima = l.lastIndexOf(QLatin1Char(','));
            const QString nombre = segunda < 0 ? l.mid(primera + 1) : l.mid(primera + 1, segunda - primera - 1);
            const QString cuenta = ultima > segunda && segunda >= 0 ? l.mid(segunda + 1, ultima - segunda - 1) : QString();
            const int antes = mArt.rowCount();
            AgregaArtnReg(l.left(primera), nombre, l.mid(ultima + 1), cuenta);
            n += mArt.rowCount() - antes;
        }
    }
    return n;
}

// Takes key and count by position, as the second and fourth child of each record under the root.
// The file is parsed whole before the first article is added, so a malformed one adds nothing,
// though the earlier list is already cleared. True means that the format was right, even if no key
// was found.
bool Etiquetas::CargaXml(const QByteArray& datos) {
    Limpia();
    QXmlStreamReader x(datos);
    QList<std::pair<QString, qint64>> filas;
    int prof = 0;
    QStringList hijos;
    bool raiz = false;
    while (!x.atEnd()) {
        const auto t = x.readNext();
        // A document type declaration is refused outright, before any element is read.
        if (t == QXmlStreamReader::DTD) return false;
        if (t == QXmlStreamReader::StartElement) {
            ++prof;
            if (prof == 1) {
                if (x.name() != u"DataSetConteo") return false;
                raiz = true;
            } else if (prof == 2) {
                hijos.clear();
            } else if (prof == 3) {
                // readElementText also consumes the closing tag, so the depth is lowered here; no
                // end event will come for this element.
                hijos << x.readElementText(QXmlStreamReader::IncludeChildElements);
                --prof;
            }
        } else if (t == QXmlStreamReader::EndElement) {
            // A record with fewer than two children has no key and is skipped. One with two or
            // three has no count and gets one label.
            if (prof == 2 && hijos.size() >= 2) filas.append({hijos[1], hijos.size() >= 4 ? EnteroONada(hijos[3]) : 0});
            --prof;
        }
    }
    if (x.hasError() || !raiz) return false;
    mt::UpdateGuard g(mArt);
    for (const auto& [clave, cuenta] : filas)
        AgregaArt(clave, 0, cuenta);
    return true;
}

// Replaces the list with the counts stored in the database, added up per key. Everything is read
// and the statement closed before AgregaArt starts its own queries.
int Etiquetas::CargaColectora() {
    Limpia();
    fb::Statement q(m_c.fbDatabase, &m_c.fbViewTrans);
    q.execSql(QStringLiteral("SELECT CLAVE, SUM(CANTIDAD) FROM KVO_ETIQUETAS_COLECTORA GROUP BY CLAVE ORDER BY CLAVE"));
    QList<std::pair<QString, qint64>> filas;
    while (q.next()) {
        // Fractions are cut after adding up: 1.5 and 1.2 make 2.7 and give two labels. A sum of
        // 0.5 becomes 0, which AgregaArt raises to one.
        const fb::Decimal s = q.field(1).isNull() ? fb::Decimal{} : q.field(1).asDecimal();
        filas.append({q.field(0).asString(), parteEntera(s)});
    }
    q.close();
    int n = 0;
    mt::UpdateGuard g(mArt);
    for (const auto& [clave, cuenta] : filas)
        n += AgregaArt(clave, 0, cuenta) ? 1 : 0;
    return n;
}

// Adds the rows of a sheet to the current list without clearing it. Problems are collected per row
// into a summary and a tab-separated detail for the clipboard, which is returned as text and not
// copied here.
ResultadoExcel Etiquetas::ImportaExcel(const sheet::Hoja& hoja, const ColumnasExcel& col) {
    ResultadoExcel r;
    fb::Statement qNombre(m_c.fbDatabase, &m_c.fbViewTrans);
    qNombre.setSql(QStringLiteral("SELECT FIRST 1 ARTICULO_ID FROM ARTICULOS WHERE NOMBRE = :n ORDER BY ARTICULO_ID"));
    QString ignorados, noEncontrados;
    QStringList invalidas; // counts past what a line prints, named in the summary
    mt::UpdateGuard g(mArt);
    const int ultima = hoja.ultimaFila;
    for (int f = col.primeraFila; f <= ultima; ++f) {
        const sheet::Celda u = hoja.celda(f, col.unidades);
        const double unidades = u.esNumero() ? u.numero : 0;
        const QString clave = hoja.celda(f, col.clave).texto.trimmed();
        const QString nombre = hoja.celda(f, col.nombre).texto.trimmed();
        const QString renglon = clave + QLatin1Char('\t') + nombre + QLatin1Char('\t') + u.texto + QStringLiteral("\r\n");
        // Written as a negation so that a value that is not a number is ignored along with zero
        // and negatives. Cells without a number count as zero.
        if (!(unidades > 0)) {
            ignorados += renglon;
            ++r.ignorados;
            continue;
        }
        const double entero = std::trunc(unidades);
        // Capped because converting a double beyond the range of qint64 is undefined; the value
        // serves only for the message.
        const qint64 pedidas = qint64(std::min(entero, 9.0e18)); // as named when refused
        if (!registrado()) {
            if (entero > double(MaxEtiquetas)) {
                invalidas << MsgCantidadInvalida(clave, pedidas);
                continue;
            }
            const QString loc = col.localizacion > 0 ? hoja.celda(f, col.localizacion).texto.trimmed() : QString();
            AgregaArtnReg(clave, nombre, loc, u.texto.trimmed());
            ++r.importados;
            continue;
        }
        int id = 0;
        // The name is tried first and the key only if the name finds nothing, so a row whose name
        // and key belong to different articles follows its name.
        if (!nombre.isEmpty()) {
            ParametroBusqueda(qNombre, QStringLiteral("n"), nombre);
            qNombre.exec();
            if (qNombre.next()) id = qNombre.field(0).asInt();
            qNombre.close();
        }
        if (id == 0 && !clave.isEmpty()) id = Articulo(clave);
        if (id == 0) {
            noEncontrados += renglon;
            ++r.noEncontrados;
            continue;
        }
        // The limit is tested before AgregaArt so that the refusal goes into the summary instead
        // of raising a notice per row. Labels listed earlier count too, from this sheet or from
        // before.
        if (entero > double(MaxEtiquetas - etiquetasDe(id))) {
            invalidas << MsgCantidadInvalida(clave.isEmpty() ? nombre : clave, pedidas);
            continue;
        }
        AgregaArt(QString(), id, qint64(entero));
        ++r.importados;
    }
    // Both ends are included: first row 2 and last row 10 make 9. A sheet that ends before the
    // first data row gives 0, not a negative number.
    r.filas = std::max(0, ultima - col.primeraFila + 1);
    const QString filas = r.filas == 1 ? QString::fromUtf8("1 renglón") : QStringLiteral("%1 renglones").arg(r.filas);
    if (r.importados == 1) r.resumen = QString::fromUtf8("Se importó un artículo de ") + filas;
    else if (r.importados == 0) r.resumen = QString::fromUtf8("No se importaron artículos en ") + filas;
    else r.resumen = QStringLiteral("Se importaron %1 partidas de ").arg(r.importados) + filas;
    if (r.ignorados > 0)
        r.resumen += QStringLiteral("\r\n\r\n") + (r.ignorados == 1 ? QString::fromUtf8("Se ignoró un artículo")
                                                                    : QString::fromUtf8("Se ignoraron %1 artículos").arg(r.ignorados));
    if (r.noEncontrados > 0)
        r.resumen += QStringLiteral("\r\n\r\n") +
                     (r.noEncontrados == 1 ? QString::fromUtf8("No se encontró un artículo")
                                           : QString::fromUtf8("No se encontraron %1 artículos").arg(r.noEncontrados));
    if (!invalidas.isEmpty()) r.resumen += QStringLiteral("\r\n\r\n") + invalidas.join(QStringLiteral("\r\n"));
    const QString raya = QStringLiteral("----------------------------------\r\n");
    if (!ignorados.isEmpty())
        r.portapapeles += raya + QString::fromUtf8("Artículos ignorados por cero unidades:\r\n") + raya + ignorados +
                          QStringLiteral("\r\n");
    if (!noEncontrados.isEmpty())
        r.portapapeles += raya + QString::fromUtf8("Artículos no encontrados: \r\n") + raya + noEncontrados;
    if (!r.portapapeles.isEmpty())
        r.resumen += QString::fromUtf8("\r\n\r\nEl detalle está en el portapapeles de Windows");
    return r;
}

int Etiquetas::GeneraArts(const FiltroCatalogo& f) {
    const bool existencia = f.almacenes && !f.todos;
    // The outer joins serve the optional conditions and repeat an article per price and per
    // classifier value; DISTINCT folds those repetitions.
    QString sql = QStringLiteral(
        "SELECT DISTINCT A.ARTICULO_ID, K.CLAVE_ARTICULO, A.NOMBRE, LA.NOMBRE AS LINEA%1 FROM ARTICULOS A "
        "LEFT JOIN LINEAS_ARTICULOS LA ON LA.LINEA_ARTICULO_ID = A.LINEA_ARTICULO_ID "
        "LEFT JOIN ELEMENTOS_CAT_CLASIF E ON E.ELEMENTO_ID = A.ARTICULO_ID "
        "LEFT JOIN CLASIFICADORES_CAT_VALORES V ON V.VALOR_CLASIF_ID = E.VALOR_CLASIF_ID "
        "LEFT JOIN CLASIFICADORES_CAT C ON C.CLASIFICADOR_ID = V.CLASIFICADOR_ID "
        "LEFT JOIN PRECIOS_ARTICULOS P ON P.ARTICULO_ID = A.ARTICULO_ID "
        "LEFT JOIN CLAVES_ARTICULOS K ON K.ARTICULO_ID = A.ARTICULO_ID AND K.ROL_CLAVE_ART_ID = :rol");
    // the stock procedure runs only when its result decides anything
    sql = sql.arg(existencia ? QStringLiteral(", (SELECT EXISTENCIA FROM EXIVAL_ART(A.ARTICULO_ID, :alm, "
                                              "CURRENT_DATE, 'N')) AS EXISTENCIA")
                             : QString());
    QStringList donde;
    if (!f.todos) {
        // The cast drops the time of day, so changes made during the last day of the range are
        // included.
        if (f.ultimos) donde << QStringLiteral("CAST(P.FECHA_HORA_ULT_MODIF AS DATE) BETWEEN :ini AND :fin");
        if (f.clasificadores) donde << QStringLiteral("C.CLASIFICADOR_ID = :clasif");
        if (f.lineas) donde << QStringLiteral("A.LINEA_ARTICULO_ID = :linea");
    }
    if (!donde.isEmpty()) sql += QStringLiteral(" WHERE ") + donde.join(QStringLiteral(" AND "));
    sql += QStringLiteral(" ORDER BY 3, 2");
    fb::Statement q(m_c.fbDatabase, &m_c.fbViewTrans);
    q.setSql(sql);
    q.setParam(QStringLiteral("rol"), qint64(Str2Int(sRol)));
    // The text of the query depends on the filters, so each parameter is bound only if it is
    // present.
    if (q.hasParam(QStringLiteral("alm"))) q.setParam(QStringLiteral("alm"), qint64(f.almacen));
    if (q.hasParam(QStringLiteral("ini"))) {
        q.setParam(QStringLiteral("ini"), f.inicio);
        q.setParam(QStringLiteral("fin"), f.fin);
    }
    if (q.hasParam(QStringLiteral("clasif"))) q.setParam(QStringLiteral("clasif"), qint64(f.clasificador));
    if (q.hasParam(QStringLiteral("linea"))) q.setParam(QStringLiteral("linea"), qint64(f.linea));
    q.exec();
    QList<int> ids;
    while (q.next()) {
        if (existencia) {
            const fb::Decimal e = q.field(4).isNull() ? fb::Decimal{} : q.field(4).asDecimal();
            // Stock below one whole unit counts as none: 0.5 is cut to 0 and the article is left
            // out.
            if (parteEntera(e) <= 0) continue;
        }
        ids << q.field(0).asInt();
    }
    q.close();
    int n = 0;
    mt::UpdateGuard g(mArt);
    for (int id : ids)
        n += AgregaArt(QString(), id, 1) ? 1 : 0;
    return n;
}

std::vector<mt::Field> Etiquetas::CamposBusqueda() {
    return {{QStringLiteral("id"), mt::Type::Integer},
            {QStringLiteral("Activo"), mt::Type::Bool},
            {QStringLiteral("Clave"), mt::Type::Text, 20},
            {QStringLiteral("Nombre"), mt::Type::Text, 100}};
}

// Fills the search table with the whole catalogue, each row unmarked. The query's columns follow
// CamposBusqueda in order and, apart from case, in name; change both together.
void Etiquetas::LlenaBusqueda(mt::Table& mArts) {
    mArts.clear();
    fb::Statement q(m_c.fbDatabase, &m_c.fbViewTrans);
    q.setSql(QStringLiteral(
        "SELECT A.ARTICULO_ID AS ID, FALSE AS ACTIVO, (SELECT FIRST 1 K.CLAVE_ARTICULO FROM CLAVES_ARTICULOS K "
        "WHERE K.ARTICULO_ID = A.ARTICULO_ID AND K.ROL_CLAVE_ART_ID = :rol ORDER BY K.CLAVE_ARTICULO) AS CLAVE, "
        "A.NOMBRE FROM ARTICULOS A ORDER BY A.NOMBRE"));
    q.setParam(QStringLiteral("rol"), qint64(Str2Int(sRol)));
    q.setTrimChar(true);
    q.exec();
    mt::appendRows(mArts, q);
}

std::vector<mt::Field> Etiquetas::CamposDocumentos() {
    return {{QStringLiteral("DOCTO_IN_ID"), mt::Type::Integer},
            {QStringLiteral("FOLIO"), mt::Type::Text},
            {QStringLiteral("FECHA"), mt::Type::Date},
            {QStringLiteral("CONCEPTO"), mt::Type::Text},
            {QStringLiteral("ALMACEN"), mt::Type::Text}};
}

// Lists the inventory entries between two dates, both included. The inner joins leave out a
// document without a concept or a warehouse, and the columns follow CamposDocumentos.
void Etiquetas::DocumentosEntrada(mt::Table& docs, const QDate& desde, const QDate& hasta) {
    docs.clear();
    fb::Statement q(m_c.fbDatabase, &m_c.fbViewTrans);
    q.setSql(QStringLiteral("SELECT D.DOCTO_IN_ID, D.FOLIO, D.FECHA, C.NOMBRE AS CONCEPTO, AL.NOMBRE AS ALMACEN "
                            "FROM DOCTOS_IN D JOIN CONCEPTOS_IN C ON C.CONCEPTO_IN_ID = D.CONCEPTO_IN_ID "
                            "JOIN ALMACENES AL ON AL.ALMACEN_ID = D.ALMACEN_ID "
                            "WHERE D.FECHA BETWEEN :d AND :h AND D.NATURALEZA_CONCEPTO = 'E' "
                            "ORDER BY D.FECHA, D.FOLIO"));
    q.setParam(QStringLiteral("d"), desde);
    q.setParam(QStringLiteral("h"), hasta);
    q.setTrimChar(true);
    q.exec();
    mt::appendRows(docs, q);
}

std::vector<mt::Field> Etiquetas::CamposLineas() {
    return {{QStringLiteral("DOCTO_IN_DET_ID"), mt::Type::Integer},
            {QStringLiteral("CLAVE_ARTICULO"), mt::Type::Text},
            {QStringLiteral("ARTICULO_ID"), mt::Type::Integer},
            {QStringLiteral("NOMBRE"), mt::Type::Text},
            {QStringLiteral("UNIDADES"), mt::Type::Decimal, 0, 5},
            {QStringLiteral("COSTO_UNITARIO"), mt::Type::Money}};
}

// Reads the lines of one document in the order of their ids; the columns follow CamposLineas,
// whose field names CargaDocumento looks up.
void Etiquetas::LineasDocumento(mt::Table& lineas, int doctoInId) {
    lineas.clear();
    fb::Statement q(m_c.fbDatabase, &m_c.fbViewTrans);
    q.setSql(QStringLiteral("SELECT DD.DOCTO_IN_DET_ID, DD.CLAVE_ARTICULO, DD.ARTICULO_ID, A.NOMBRE, DD.UNIDADES, "
                            "DD.COSTO_UNITARIO FROM DOCTOS_IN_DET DD JOIN ARTICULOS A ON A.ARTICULO_ID = DD.ARTICULO_ID "
                            "WHERE DD.DOCTO_IN_ID = :id ORDER BY DD.DOCTO_IN_DET_ID"));
    q.setParam(QStringLiteral("id"), qint64(doctoInId));
    q.exec();
    mt::appendRows(lineas, q);
}

// Replaces the list with a document's lines, as many labels as whole units: 2.7 units give two.
// The article is found through the key on the line, not through its ARTICULO_ID.
int Etiquetas::CargaDocumento(const mt::Table& lineas) {
    Limpia();
    // Positions in `lineas`; this local name hides the fClave that addresses mArt elsewhere.
    const int fClave = lineas.fieldIndex(u"CLAVE_ARTICULO");
    const int fUnidades = lineas.fieldIndex(u"UNIDADES");
    int n = 0;
    mt::UpdateGuard g(mArt);
    for (int r = 0; r < lineas.rowCount(); ++r) {
        const QString clave = lineas.text(r, fClave).trimmed();
        n += AgregaArt(clave, Articulo(clave), int(parteEntera(lineas.decimal(r, fUnidades)))) ? 1 : 0;
    }
    return n;
}

} // namespace etiquetas
