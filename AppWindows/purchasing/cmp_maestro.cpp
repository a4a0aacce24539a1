#include "cmp_maestro.h"

#include "base/busqueda.h"
#include "base/comun.h"
#include "base/configuracion.h"
#include "base/global.h"
#include "base/permisos.h"
#include "comun/lista.h"
#include "comun/mensajes.h"
#include "comun/modulos.h"
#include "comun/panel_cargando.h"
#include "comun/teclas_busqueda.h"
#include "comun/tfacceso.h"
#include "comun/tfperiodo.h"
#include "memtable/table.h"
#include "memtable/tablemodel.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QTableView>
#include <QToolButton>
#include <stdexcept>

QPointer<Tfcmp_maestro> fcmp_maestro;

namespace {

const QString SistemaPeriodo = QStringLiteral("Compras");
const QString VisorPeriodo = QStringLiteral("VisorCOMPRAS");

Tfcmp_maestro::AbreEditor& abreEditor() {
    static Tfcmp_maestro::AbreEditor f;
    return f;
}

} // namespace

// The purchase editor over the list, run modally; freed when its run returns.
void abreDetalle(Tfcmp_maestro& lista, bool nuevo, QChar tipo, const FilaCompra* fila) {
    Modulos* p = programa();
    if (!p) return;
    auto* w = new Tfcmp_detalle(&lista, p->conexionesSesion(), p->registroSesion());
    if (nuevo)
        w->PreparaNuevo(tipo);
    else
        w->PreparaFila(*fila);
    w->Acceso = lista.Acceso;
    lista.editor = w;
    QPointer<Tfcmp_detalle> ed(w);
    w->ShowModal();
    if (ed) ed->deleteLater();
}

void registraCompras() {
    Tfcmp_maestro::setAbreEditor(abreDetalle);
    registraModulo(Tfcmp_maestro::Modulo, QStringLiteral("Tfcmp_maestro"), [](QWidget* parent) -> TMForm* {
        Modulos* p = programa();
        if (!p) throw std::runtime_error("no hay conexión con la empresa");
        auto* w = new Tfcmp_maestro(p->conexionesSesion(), p->registroSesion(), parent);
        fcmp_maestro = w;
        return w;
    });
}

void Tfcmp_maestro::setAbreEditor(AbreEditor f) { abreEditor() = std::move(f); }

Tfcmp_maestro::Tfcmp_maestro(Conexiones& c, AlmacenRegistro& registro, QWidget* parent)
    : TMForm(parent), m_c(c), m_registro(registro) {
    construye();
}

Tfcmp_maestro::~Tfcmp_maestro() {
    Closing = true;
    if (fcmp_maestro == this) fcmp_maestro = nullptr;
}

void Tfcmp_maestro::closeEvent(QCloseEvent* e) {
    // an open editor belongs to this list
    if (editorAbierto) {
        e->ignore();
        return;
    }
    Closing = true;
    TMForm::closeEvent(e);
    if (!e->isAccepted()) {
        Closing = false;
        return;
    }
    guardaOrden();
}

void Tfcmp_maestro::primeraVez() {
    const QDate hoy = QDate::currentDate();
    try {
        LeePeriodoCaptura(m_c, m_periodo, hoy);
        m_almacenes = AlmacenesCompras(m_c);
        vAlmacen->clear();
        vAlmacen->addItem(QStringLiteral(" < Todos >"));
        for (const auto& [id, nombre] : m_almacenes)
            vAlmacen->addItem(nombre, qint64(id));
        vAlmacen->setCurrentIndex(0);
        if (LeePeriodo(m_c, SistemaPeriodo, VisorPeriodo, m_periodo, hoy))
            lbPeriodo->setText(TituloPeriodo(m_periodo, hoy));
        else
            lbPeriodo->clear();
        lbPeriodo->setFixedWidth(lbPeriodo->fontMetrics().horizontalAdvance(lbPeriodo->text()) + 15);
        SortOrder = ajustes::Lee(m_registro, ajustes::orden_val.deUsuario(GlobalClavePers));
        OrderDesc = ajustes::Lee(m_registro, ajustes::orden_tipo.deUsuario(GlobalClavePers)) == QLatin1String("S");
    } catch (const std::exception& e) {
        MsgBox(MensajeDeFallo(e).texto, QStringLiteral("Error"), mb::IconError);
    }
    ponTipo(cTipo);
    ponEstatus(cEstatus);
    Closing = false;
    LlenarGrid();
}

void Tfcmp_maestro::guardaOrden() {
    try {
        ajustes::Guarda(m_registro, ajustes::orden_val.deUsuario(GlobalClavePers), SortOrder);
        ajustes::Guarda(m_registro, ajustes::orden_tipo.deUsuario(GlobalClavePers),
                        OrderDesc ? QStringLiteral("S") : QStringLiteral("N"));
    } catch (const std::exception& e) {
        MsgBox(MensajeDeFallo(e).texto, QStringLiteral("Error"), mb::IconError);
    }
}

void Tfcmp_maestro::ponTipo(QChar tipo) {
    cTipo = tipo;
    QAction* a = tipo == QLatin1Char('O')   ? aTipoOrden
                 : tipo == QLatin1Char('C') ? aTipoCompra
                 : tipo == QLatin1Char('R') ? aTipoRecepcion
                                            : aTipoTodos;
    a->setChecked(true);
    bTipo->setText(tipo == QLatin1Char('O')   ? QStringLiteral("Orden")
                   : tipo == QLatin1Char('C') ? QStringLiteral("Compra")
                   : tipo == QLatin1Char('R') ? QStringLiteral("Recepción")
                                              : QStringLiteral("Tipo: Todos"));
}

void Tfcmp_maestro::ponEstatus(QChar estatus) {
    cEstatus = estatus;
    QAction* a = estatus == QLatin1Char('P')   ? aPendientes
                 : estatus == QLatin1Char('C') ? aCanceladas
                 : estatus == QLatin1Char('D') ? aDevueltas
                 : estatus == QLatin1Char('N') ? aNormales
                                               : aTodas;
    a->setChecked(true);
    bEstatus->setText(estatus == QLatin1Char('P')   ? QStringLiteral("Pendiente")
                      : estatus == QLatin1Char('C') ? QStringLiteral("Cancelada")
                      : estatus == QLatin1Char('D') ? QStringLiteral("Devuelta")
                      : estatus == QLatin1Char('N') ? QStringLiteral("Normal")
                                                    : QStringLiteral("Estatus: Todos"));
}

void Tfcmp_maestro::TipoClick(QChar tipo) {
    bool ok = true;
    if (tipo == QLatin1Char('C'))
        ok = TieneAcceso(m_c, Modulo, 0x2, QStringLiteral("consultar compras"));
    else if (tipo == QLatin1Char('O'))
        ok = TieneAcceso(m_c, Modulo, 0x40, QStringLiteral("consultar ordenes de compra"));
    else if (tipo == QLatin1Char('R'))
        ok = TieneAcceso(m_c, Modulo, 0x800, QStringLiteral("consultar recepciones de compra"));
    if (!ok) {
        ponTipo(cTipo);
        return;
    }
    ponTipo(tipo);
    LlenarGrid();
}

void Tfcmp_maestro::EstatusClick(QChar estatus) {
    ponEstatus(estatus);
    LlenarGrid();
}

void Tfcmp_maestro::CampoBusqueda(int campo) {
    FieldIndex = campo == 0 ? fProveedor : fFolio;
    (campo == 0 ? rbProveedor : rbFolio)->setChecked(true);
    Resalta->setColumnaBusqueda(Modelo->columnOf(mCompras->field(FieldIndex).name));
    Busca->clear();
    mCompras->refilter();
    Grid->viewport()->update();
    Busca->setFocus();
}

void Tfcmp_maestro::PeriodoClick() {
    const QDate hoy = QDate::currentDate();
    Periodo p = m_periodo;
    if (!TfPeriodo::Elige(this, p, hoy)) return;
    m_periodo = p;
    lbPeriodo->setText(TituloPeriodo(m_periodo, hoy));
    lbPeriodo->setFixedWidth(lbPeriodo->fontMetrics().horizontalAdvance(lbPeriodo->text()) + 15);
    QString mensaje;
    if (!GuardaPeriodo(m_c, GlobalClavePers, SistemaPeriodo, VisorPeriodo, m_periodo, &mensaje)) {
        MsgBox(mensaje, TituloAviso, mb::IconInformation);
        return;
    }
    LlenarGrid();
}

void Tfcmp_maestro::recargaFilas(bool limpiaBusqueda) {
    recargaDelEditor = true;
    if (limpiaBusqueda) Busca->clear();
    LlenarGrid();
    recargaDelEditor = false;
}

void Tfcmp_maestro::LlenarGrid() {
    if (Closing) return;
    // an editor of this list is open: only its own reload (after a save) goes through
    if (editorAbierto && !recargaDelEditor) return;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    MuestraPanelCargando(pCargando);
    const int renglon = Grid->currentIndex().isValid() ? Grid->currentIndex().row() : 0;
    try {
        FiltroCompras f;
        f.tipo = cTipo;
        f.consultables = TiposConsultables(Acceso);
        f.estatus = cEstatus;
        if (m_periodo.cPeriodo != periodo::Todos) f.periodo = LimitesPeriodo(m_periodo, QDate::currentDate());
        const int ia = vAlmacen->currentIndex();
        if (ia > 0 && ia - 1 < m_almacenes.size()) f.almacenId = m_almacenes[ia - 1].first;
        const QList<FilaCompra> filas = ListaCompras(m_c, f);
        mt::UpdateGuard guarda(*mCompras);
        mCompras->clear();
        mCompras->reserve(int(filas.size()));
        for (const FilaCompra& m : filas)
            mCompras->append({m.id, m.folio, m.fecha, m.proveedor, m.almacen, m.estatus, m.tipo, m.cfd});
    } catch (const std::exception& e) {
        pCargando->hide();
        QApplication::restoreOverrideCursor();
        MsgBox(MensajeDeFallo(e).texto, QStringLiteral("Error"), mb::IconError);
        return;
    }
    aplicaOrden();
    pCargando->hide();
    QApplication::restoreOverrideCursor();
    Busca->clear();
    irA(0);
    irA(renglon);
    Grid->setFocus();
}

void Tfcmp_maestro::aplicaOrden() {
    // only the names of this list's fields: the stored value is the user's, not the program's
    QStringList campos;
    for (const QString& n : SortOrder.split(QLatin1Char(';'), Qt::SkipEmptyParts))
        if (mCompras->indexOf(n.trimmed()) >= 0) campos << n.trimmed();
    if (campos.isEmpty()) {
        mCompras->setOrderByNames(QStringLiteral("folio"));
        Grid->horizontalHeader()->setSortIndicator(-1, Qt::AscendingOrder);
        return;
    }
    mCompras->setOrderByNames(campos.join(QLatin1Char(';')), OrderDesc);
    const int col = Modelo->columnOf(mCompras->field(mCompras->indexOf(campos.first())).name);
    const QSignalBlocker b(Grid->horizontalHeader());
    Grid->horizontalHeader()->setSortIndicator(col, OrderDesc ? Qt::DescendingOrder : Qt::AscendingOrder);
}

void Tfcmp_maestro::ordenCambio(int columna, Qt::SortOrder orden) {
    if (columna < 0 || columna >= Modelo->columnCount()) return;
    SortOrder = Modelo->column(columna).field;
    OrderDesc = orden == Qt::DescendingOrder;
    mCompras->setOrderByNames(SortOrder, OrderDesc);
}

void Tfcmp_maestro::buscaCambio(const QString& texto) {
    if (PasaBusquedaAMayusculas(Busca, texto)) return;
    BusquedaLibreLista(ListaP, texto, QStringLiteral(" "));
    mCompras->refilter();
    Grid->viewport()->update();
    if (!Grid->currentIndex().isValid()) irA(0);
}

void Tfcmp_maestro::irA(int renglon) { IrARenglon(Grid, renglon); }

bool Tfcmp_maestro::Mueve(int delta) {
    const QModelIndex actual = Grid->currentIndex();
    if (!actual.isValid()) return false;
    const int destino = actual.row() + delta;
    if (destino < 0 || destino >= Modelo->rowCount()) return false;
    irA(destino);
    return true;
}

bool Tfcmp_maestro::IrAFolio(const QString& folio) {
    for (int r = 0; r < Modelo->rowCount(); ++r) {
        const int t = Modelo->tableRow(Modelo->index(r, 0));
        if (t >= 0 && mCompras->text(t, fFolio) == folio) {
            irA(r);
            return true;
        }
    }
    return false;
}

std::optional<FilaCompra> Tfcmp_maestro::filaActual() const {
    const int r = Modelo->tableRow(Grid->currentIndex());
    if (r < 0) return std::nullopt;
    const mt::Table& t = *mCompras;
    FilaCompra m;
    m.id = t.integer(r, fDocto_cm_id);
    m.folio = t.text(r, fFolio);
    m.fecha = t.dateTime(r, fFecha);
    m.proveedor = t.text(r, fProveedor);
    m.almacen = t.text(r, fAlmacen);
    m.estatus = t.text(r, fEstatus);
    m.tipo = t.text(r, fTipo);
    m.cfd = t.boolean(r, fCFD);
    for (QChar l : QStringLiteral("PRCFDN"))
        if (TextoEstatusCompra(l) == m.estatus) m.letraEstatus = l;
    for (QChar l : QStringLiteral("COR"))
        if (TextoTipoCompra(l) == m.tipo) m.letraTipo = l;
    return m;
}

void Tfcmp_maestro::Abrir() {
    const std::optional<FilaCompra> f = filaActual();
    if (!f || f->id <= 0) {
        MsgBox(QStringLiteral("No hay datos para mostrar."), QStringLiteral("Aviso"), mb::IconInformation);
        return;
    }
    if (editorAbierto) return;
    bool ok = false;
    if (f->letraTipo == QLatin1Char('C'))
        ok = TieneAcceso(m_c, Modulo, 0x2, QStringLiteral("consultar una compra"));
    else if (f->letraTipo == QLatin1Char('O'))
        ok = TieneAcceso(m_c, Modulo, 0x40, QStringLiteral("consultar una orden de compra"));
    else if (f->letraTipo == QLatin1Char('R'))
        ok = TieneAcceso(m_c, Modulo, 0x800, QStringLiteral("consultar una recepción"));
    if (!ok) return;
    abre(false, f->letraTipo, &*f);
}

void Tfcmp_maestro::Nuevo(QChar tipo) {
    if (editorAbierto) return;
    bool ok = false;
    if (tipo == QLatin1Char('O'))
        ok = TieneAcceso(m_c, Modulo, 0x80, QStringLiteral("hacer una orden de compra nueva"));
    else if (tipo == QLatin1Char('C'))
        ok = TieneAcceso(m_c, Modulo, 0x4, QStringLiteral("hacer una compra nueva"));
    else if (tipo == QLatin1Char('R'))
        ok = TieneAcceso(m_c, Modulo, 0x1000, QStringLiteral("hacer una recepción nueva"));
    if (!ok) return;
    abre(true, tipo, nullptr);
}

void Tfcmp_maestro::abre(bool nuevo, QChar tipo, const FilaCompra* fila) {
    if (!abreEditor()) return;
    editorAbierto = true;
    QPointer<Tfcmp_maestro> yo(this);
    abreEditor()(*this, nuevo, tipo, fila);
    if (yo) editorAbierto = false;
}

bool Tfcmp_maestro::eventFilter(QObject* o, QEvent* e) {
    if (e->type() != QEvent::KeyPress) return TMForm::eventFilter(o, e);
    auto* k = static_cast<QKeyEvent*>(e);
    const bool enter = k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter;
    if (o == Busca) {
        if (enter) {
            Abrir();
            return true;
        }
        if (TeclaBusquedaEnRejilla(k, Busca, Grid)) return true;
    } else if (o == Grid) {
        if (TeclaRejillaABusqueda(k, Busca, IniciaBusquedaDocumentos)) return true;
        if (enter) {
            Abrir();
            return true;
        }
    }
    return TMForm::eventFilter(o, e);
}
