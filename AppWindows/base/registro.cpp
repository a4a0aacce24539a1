/*
 * Keeps settings as a tree in kvo_registro, where a row is found by its name and its parent's id:
 * folders of type "F" for system, window and user, then a value of type "V". In both forms of a
 * call, padre walks the folders and nodo handles a single row. Calls without a transaction run
 * inside enTransaccionPropia, which commits, retries and fills the folder cache; calls given one
 * work inside it and leave the commit to the caller. The free functions at the end forward to the
 * store named by setActual.
 */
#include "registro.h"

#include "conexiones.h"
#include "fb/codec.h"

#include <QStringList>
#include <utility>

namespace {

// Not owned: whoever calls setActual keeps the store alive, and its destructor clears this
// pointer.
AlmacenRegistro* g_actual = nullptr;

// Another writer changed the row after this transaction waited for it: a fresh try sees its work.
bool esConflicto(qint64 codigo) {
    return codigo == fb::gds::deadlock || codigo == fb::gds::update_conflict;
}

// KVO_REGISTRO_K1 refused a second node of the same name under the same parent.
bool esDuplicado(qint64 codigo) {
    return codigo == fb::gds::no_dup || codigo == fb::gds::unique_key_violation;
}

int largo(const QString& s) {
    // Lengths are measured in Windows-1252 bytes, not in QString's UTF-16 units, so the limits
    // apply to the encoded text.
    return int(fb::toCp1252(s).size());
}

fb::Tpb tpbPropia() {
    fb::Tpb t = fb::Tpb::readCommittedWrite();
    // a second writer creating the same setting waits for the first instead of failing at once
    t.wait = true;
    t.lockTimeout = AlmacenRegistro::EsperaBloqueo;
    return t;
}

// A path for error messages only, in the tree's order and without the empty parts: "Ventas", "",
// "USR1", "Ancho" reads "Ventas\USR1\Ancho".
QString ruta(const QString& sistema, const QString& ventana, const QString& usuario, const QString& dato) {
    QStringList partes;
    for (const QString* p : {&sistema, &ventana, &usuario, &dato})
        if (!p->isEmpty()) partes << *p;
    return partes.join(QLatin1Char('\\'));
}

} // namespace

// Keeps the QString beside the UTF-8 copy that what() returns, so the text can be shown without
// converting it back.
ErrorRegistro::ErrorRegistro(const QString& texto)
    : std::runtime_error(texto.toStdString()), m_texto(texto) {}

AlmacenRegistro::AlmacenRegistro(Conexiones& c)
    : m_db(c.fbDatabase), m_tr(c.fbDatabase, tpbPropia()), qReg(c.fbDatabase, &m_tr),
      qRegUpd(c.fbDatabase, &m_tr), qRegIns(c.fbDatabase, &m_tr) {
    for (fb::Statement* q : {&qReg, &qRegUpd, &qRegIns}) {
        q->setAutoStart(true);
        // New folders and the value below them must be saved or undone together, so no statement
        // may commit by itself.
        q->setAutoCommit(false);
        q->setTrimChar(true);
    }
}

// While this object lives, the store's own transactions fail at once on a locked row and are not
// tried again. A null store makes it do nothing. Transactions passed in by callers keep their own
// settings.
AlmacenRegistro::SinEspera::SinEspera(AlmacenRegistro* r) : m_r(r) {
    if (!m_r) return;
    m_antes = m_r->m_espera;
    m_r->m_espera = false;
    fb::Tpb t = m_r->m_tr.tpb();
    t.wait = false;
    t.lockTimeout = 0;
    m_r->m_tr.setTpb(t); // the own transaction is never left open between calls
}

AlmacenRegistro::SinEspera::~SinEspera() {
    if (!m_r) return;
    m_r->m_espera = m_antes;
    // With nested objects only the outermost one saw m_antes true, so waiting comes back when that
    // one ends and not before.
    if (m_antes) m_r->m_tr.setTpb(tpbPropia());
}

AlmacenRegistro::~AlmacenRegistro() {
    // Another store may have been set as current since, and that one must stay.
    if (g_actual == this) g_actual = nullptr;
}

AlmacenRegistro* AlmacenRegistro::actual() {
    return g_actual;
}

void AlmacenRegistro::setActual(AlmacenRegistro* almacen) {
    g_actual = almacen;
}

// The separator keeps different splits of the same letters apart: ("AB", "", "C") gives "AB**C"
// and ("A", "B", "C") gives "A*B*C".
QString AlmacenRegistro::claveCache(const QString& sistema, const QString& ventana, const QString& usuario) {
    return sistema + QLatin1Char('*') + ventana + QLatin1Char('*') + usuario;
}

void AlmacenRegistro::preparaSQLReg() {
    // The flag is set after the third setSql, so if one of them throws, the next call prepares all
    // three again.
    if (m_preparado) return;
    qReg.setSql(QStringLiteral(
        "SELECT registro_id, valor FROM kvo_registro WHERE nombre = :nombre and padre_id = :padre"));
    qRegUpd.setSql(QStringLiteral("UPDATE kvo_registro SET tipo = :tipo, valor = :valor WHERE nombre = "
                                  ":nombre and padre_id = :padre_id"));
    qRegIns.setSql(QStringLiteral("INSERT INTO kvo_registro (nombre, tipo, padre_id, valor) "
                                  "VALUES (:nombre, :tipo, :padre_id, :valor) RETURNING registro_id"));
    m_preparado = true;
}

// Runs before any database work, so a name or value that is too long costs no transaction and
// leaves no folders behind. A text exactly at its limit passes. valor is null when there is no
// value to store, as on reads.
void AlmacenRegistro::verificaLargos(const QString& usuario, const QString& sistema, const QString& ventana,
                                     const QString& dato, const QString* valor) const {
    for (const QString* n : {&sistema, &ventana, &usuario, &dato}) {
        const int l = largo(*n);
        if (l > LargoNombre)
            throw ErrorRegistro(
                QStringLiteral("El nombre \"%1\" de la configuración \"%2\" excede el límite de %3 "
                               "caracteres (tiene %4).")
                    .arg(*n, ruta(sistema, ventana, usuario, dato))
                    .arg(LargoNombre)
                    .arg(l));
    }
    if (valor) {
        const int l = largo(*valor);
        if (l > LargoValor)
            throw ErrorRegistro(
                QStringLiteral(
                    "El valor de la configuración \"%1\" excede el límite de %2 caracteres (tiene %3).")
                    .arg(ruta(sistema, ventana, usuario, dato))
                    .arg(LargoValor)
                    .arg(l));
    }
}

// Runs trabajo in the store's own transaction and commits it. A conflict on the first or second
// try, even one raised by the commit, starts again; the third goes to the caller, as does the
// first when m_espera is off. Since trabajo can run up to three times, it must work on copies and
// not on the caller's variables.
template <typename F> auto AlmacenRegistro::enTransaccionPropia(F&& trabajo) {
    preparaSQLReg();
    for (int intento = 1;; ++intento) {
        // An exception other than fb::Error skips the catch below, so folders noted by that failed
        // call are dropped here.
        m_pendientes.clear();
        try {
            fb::TransactionGuard guarda(m_tr);
            auto r = trabajo(m_tr);
            guarda.commit();
            // folders are cached only once the transaction that made or found them has committed
            for (auto it = m_pendientes.cbegin(); it != m_pendientes.cend(); ++it)
                m_regCache.insert(it.key(), it.value());
            m_pendientes.clear();
            return r;
        } catch (const fb::Error& e) {
            m_pendientes.clear();
            if (m_espera && intento < 3 && esConflicto(e.code())) continue;
            throw;
        }
    }
}

// Gives the row's id, or 0 when there is none, in which case *valor is left as it was.
int AlmacenRegistro::busca(fb::Transaction& tr, const QString& nombre, int Padre, QString* valor) {
    // The three statements serve both the own transaction and those of callers, so each use must
    // first say which one it runs in.
    qReg.setTransaction(&tr);
    qReg.setParam(QStringLiteral("nombre"), nombre);
    qReg.setParam(QStringLiteral("padre"), qint64(Padre));
    qReg.exec();
    int id = 0;
    if (qReg.next()) {
        id = qReg.field(0).asInt();
        if (valor) *valor = qReg.field(1).asString(); // null reads as empty
    }
    qReg.close();
    return id;
}

qint64 AlmacenRegistro::actualiza(fb::Transaction& tr, const QString& nombre, const QString& Tipo,
                                  const QString* valor, int Padre) {
    qRegUpd.setTransaction(&tr);
    qRegUpd.setParam(QStringLiteral("tipo"), Tipo);
    if (valor)
        qRegUpd.setParam(QStringLiteral("valor"), *valor);
    else
        qRegUpd.setNull(QStringLiteral("valor"));
    qRegUpd.setParam(QStringLiteral("nombre"), nombre);
    qRegUpd.setParam(QStringLiteral("padre_id"), qint64(Padre));
    qRegUpd.exec();
    // 0 tells nodo that the row is no longer there.
    return qRegUpd.rowsAffected();
}

// Finds the row under Padre or creates it, and gives its id. A read that finds nothing also
// inserts, with V as the stored value, so V acts as the default and even a read may need a
// transaction that can write. Lectura decides only what happens to a value that already exists:
// copied into V, or overwritten with it.
int AlmacenRegistro::nodo(fb::Transaction& tr, const QString& nombre, const QString& Tipo, QString& V,
                          bool Lectura, int Padre) {
    const bool esValor = Tipo == QLatin1String("V");
    QString guardado;
    int id = busca(tr, nombre, Padre, esValor ? &guardado : nullptr);
    if (id > 0) {
        if (!esValor) // an existing folder is used as it is
            return id;
        if (Lectura) {
            V = guardado;
            return id;
        }
        if (actualiza(tr, nombre, Tipo, &V, Padre) > 0) return id;
        // the row went away since the lookup: insert it again
    }

    qRegIns.setTransaction(&tr);
    qRegIns.setParam(QStringLiteral("nombre"), nombre);
    qRegIns.setParam(QStringLiteral("tipo"), Tipo);
    qRegIns.setParam(QStringLiteral("padre_id"), qint64(Padre));
    if (esValor)
        qRegIns.setParam(QStringLiteral("valor"), V);
    else
        qRegIns.setNull(QStringLiteral("valor"));
    try {
        // RETURNING hands the new id back as a row, so it has to be fetched before the statement
        // is closed.
        qRegIns.exec();
        qRegIns.next();
        id = qRegIns.field(0).asInt();
        qRegIns.close();
        return id;
    } catch (const fb::Error& e) {
        // Closed before anything else, because the statement is reused by later calls whether or
        // not this error is passed on.
        qRegIns.close();
        if (!esDuplicado(e.code())) throw;
        // another writer created it first and has committed: take its row
        id = busca(tr, nombre, Padre, esValor ? &guardado : nullptr);
        // The row exists but this transaction cannot see it, as can happen in a caller's snapshot
        // transaction. The bare throw passes on the original duplicate error.
        if (id == 0) throw;
        if (esValor) {
            if (Lectura)
                V = guardado;
            else if (actualiza(tr, nombre, Tipo, &V, Padre) == 0)
                throw;
        }
        return id;
    }
}

// Walks sistema, then ventana, then usuario, each folder being the parent of the next; note that
// the parameters come in another order. An empty name is skipped, so without a window the user's
// folder hangs straight from the system's. With all three empty the answer is 0, the root.
int AlmacenRegistro::padre(fb::Transaction& tr, const QString& ventana, const QString& sistema,
                           const QString& usuario, bool lectura, bool cachear) {
    const QString clave = claveCache(sistema, ventana, usuario);
    const auto it = m_regCache.constFind(clave);
    if (it != m_regCache.cend()) return it.value();
    int Padre = 0;
    QString nada;
    for (const QString* nombre : {&sistema, &ventana, &usuario}) {
        if (nombre->isEmpty()) continue;
        Padre = nodo(tr, *nombre, QStringLiteral("F"), nada, lectura, Padre);
        if (lectura && Padre == 0) return 0;
    }
    // Only noted here; enTransaccionPropia moves it to the cache after its commit. In a caller's
    // transaction cachear is false, because a later rollback would leave the cache with the id of
    // a folder that was never saved.
    if (Padre > 0 && cachear) m_pendientes.insert(clave, Padre);
    return Padre;
}

// Gives the id of the innermost folder named, or 0 when all the names are empty.
int AlmacenRegistro::LeeRegPadreID(const QString& ventana, const QString& sistema, QString& valor,
                                   const QString& usuario, bool lectura) {
    Q_UNUSED(valor); // folders carry no value
    verificaLargos(usuario, sistema, ventana, QString(), nullptr);
    return enTransaccionPropia(
        [&](fb::Transaction& tr) { return padre(tr, ventana, sistema, usuario, lectura, true); });
}

// Works in the caller's transaction, so a folder created here lasts only if the caller commits.
int AlmacenRegistro::LeeRegPadreID(fb::Transaction& tr, const QString& ventana, const QString& sistema,
                                   QString& valor, const QString& usuario, bool lectura) {
    Q_UNUSED(valor);
    verificaLargos(usuario, sistema, ventana, QString(), nullptr);
    preparaSQLReg();
    return padre(tr, ventana, sistema, usuario, lectura, false);
}

int AlmacenRegistro::LeeRegistro(const QString& nombre, const QString& Tipo, QString& V, bool Lectura,
                                 int Padre) {
    // The value's length matters only when it is about to be written; folders and reads are
    // checked by name alone.
    verificaLargos(QString(), QString(), QString(), nombre,
                   Tipo == QLatin1String("V") && !Lectura ? &V : nullptr);
    // the caller's value changes only once the transaction has committed
    const auto [id, v] = enTransaccionPropia([&](fb::Transaction& tr) {
        // Each try starts from the caller's value, so a read repeated after a conflict does not
        // begin with what the failed try left.
        QString copia = V;
        const int n = nodo(tr, nombre, Tipo, copia, Lectura, Padre);
        return std::make_pair(n, copia);
    });
    V = v;
    return id;
}

// Here V changes at once, before the caller has committed, and a conflict is not retried but goes
// straight to the caller.
int AlmacenRegistro::LeeRegistro(fb::Transaction& tr, const QString& nombre, const QString& Tipo, QString& V,
                                 bool Lectura, int Padre) {
    verificaLargos(QString(), QString(), QString(), nombre,
                   Tipo == QLatin1String("V") && !Lectura ? &V : nullptr);
    preparaSQLReg();
    return nodo(tr, nombre, Tipo, V, Lectura, Padre);
}

void AlmacenRegistro::Registro(const QString& usuario, const QString& sistema, const QString& ventana,
                               const QString& dato, QString& valor, bool lectura) {
    // Emptied first, so a value that does not exist reads as empty and not as what the caller's
    // variable held. When the read fails, valor stays empty.
    if (lectura) valor.clear();
    verificaLargos(usuario, sistema, ventana, dato, lectura ? nullptr : &valor);
    valor = enTransaccionPropia([&](fb::Transaction& tr) {
        QString v = valor; // a retried try starts again from the caller's value
        const int Padre = padre(tr, ventana, sistema, usuario, lectura, true);
        // A parent of 0 is right when all three names are empty, since the value then sits at the
        // root; it stops a read only when some folder was asked for.
        if (lectura && (!sistema.isEmpty() || !ventana.isEmpty() || !usuario.isEmpty()) && Padre == 0)
            return v;
        nodo(tr, dato, QStringLiteral("V"), v, lectura, Padre);
        return v;
    });
}

void AlmacenRegistro::Registro(const QString& usuario, const QString& sistema, const QString& ventana,
                               const QString& dato, bool valor) {
    // Stored as the text "S" or "N", so a reader gets that letter back and has to compare it.
    QString v = valor ? QStringLiteral("S") : QStringLiteral("N");
    Registro(usuario, sistema, ventana, dato, v, false);
}

// Same steps inside the caller's transaction: no commit, no retry, and folders found here are not
// added to the cache, though ones already cached are used.
void AlmacenRegistro::Registro(fb::Transaction& tr, const QString& usuario, const QString& sistema,
                               const QString& ventana, const QString& dato, QString& valor, bool lectura) {
    if (lectura) valor.clear();
    verificaLargos(usuario, sistema, ventana, dato, lectura ? nullptr : &valor);
    preparaSQLReg();
    const int Padre = padre(tr, ventana, sistema, usuario, lectura, false);
    if (lectura && (!sistema.isEmpty() || !ventana.isEmpty() || !usuario.isEmpty()) && Padre == 0) return;
    nodo(tr, dato, QStringLiteral("V"), valor, lectura, Padre);
}

// Empty for a missing setting, a null and a stored empty text alike; the caller cannot tell them
// apart.
QString AlmacenRegistro::Lee(const QString& usuario, const QString& sistema, const QString& ventana,
                             const QString& dato) {
    QString v;
    Registro(usuario, sistema, ventana, dato, v, true);
    return v;
}

void AlmacenRegistro::Guarda(const QString& usuario, const QString& sistema, const QString& ventana,
                             const QString& dato, const QString& valor) {
    // A copy, because Registro takes the value by non-const reference to serve reads too; the
    // caller's text stays as it is.
    QString v = valor;
    Registro(usuario, sistema, ventana, dato, v, false);
}

// Sees the caller's own uncommitted changes, which the form without a transaction does not.
QString AlmacenRegistro::Lee(fb::Transaction& tr, const QString& usuario, const QString& sistema,
                             const QString& ventana, const QString& dato) {
    QString v;
    Registro(tr, usuario, sistema, ventana, dato, v, true);
    return v;
}

// The setting is saved only when the caller commits tr, together with the rest of its work.
void AlmacenRegistro::Guarda(fb::Transaction& tr, const QString& usuario, const QString& sistema,
                             const QString& ventana, const QString& dato, const QString& valor) {
    QString v = valor;
    Registro(tr, usuario, sistema, ventana, dato, v, false);
}

namespace {
// setActual must have been called with a store before the free functions are used; without one
// they throw logic_error instead of losing the setting silently.
AlmacenRegistro& almacenActual() {
    AlmacenRegistro* a = AlmacenRegistro::actual();
    if (!a) throw std::logic_error("no settings store is open");
    return *a;
}
} // namespace

void Registro(const QString& usuario, const QString& sistema, const QString& ventana, const QString& dato,
              QString& valor, bool lectura) {
    almacenActual().Registro(usuario, sistema, ventana, dato, valor, lectura);
}

void Registro(const QString& usuario, const QString& sistema, const QString& ventana, const QString& dato,
              bool valor) {
    almacenActual().Registro(usuario, sistema, ventana, dato, valor);
}
