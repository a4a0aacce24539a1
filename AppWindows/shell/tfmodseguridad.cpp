/*
 * Edits one user's permission words as check boxes, one group for each module of the menu selected
 * in a tree. Valor holds the words: CargaValores fills it, MuestraModulos and MuestraValores copy
 * it into the groups, and LeeGrupos copies the ticks back. Only the selected menu has groups on
 * screen, so the ticks must be read back before the tree moves on and before a save. Editing
 * starts with a copy in ValorTemp, which cancelling restores, and a save passes on the modules
 * touched, listed in ListModified. The configuration database is connected on the first show, or
 * later when a user is chosen.
 */
#include "tfmodseguridad.h"

#include "safecheckbox.h"

#include "base/conexiones.h"
#include "comun/lista.h"
#include "comun/mensajes.h"
#include "comun/modulos.h"
#include "memtable/table.h"

#include <QCollator>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QSet>
#include <QSplitter>
#include <QStyle>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <algorithm>

const QString TfModSeguridad::SinUsuario = QStringLiteral(" < Seleccione un usuario >");

void registraSeguridad() {
    // programa() is called inside the factory, so the session's connections are looked up when a
    // form is made and not at registration.
    registraModulo(TfModSeguridad::Modulo, QStringLiteral("TfModSeguridad"), [](QWidget* parent) -> TMForm* {
        return new TfModSeguridad(programa()->conexionesSesion(), parent);
    });
}

TfModSeguridad::TfModSeguridad(Conexiones& c, QWidget* parent) : TMForm(parent), m_c(c) {
    // Comes before the pool and the connects, because the groups are children of m_contenido and
    // the signals need the widgets to exist.
    construye();
    for (int i = 0; i < TamanoPool; ++i)
        nuevoGrupo();
    connect(bUsuario, &QToolButton::clicked, this, &TfModSeguridad::bUsuarioClick);
    connect(bModificar, &QToolButton::clicked, this, &TfModSeguridad::bModificarClick);
    connect(bGuardar, &QToolButton::clicked, this, &TfModSeguridad::bGuardarClick);
    connect(bCancelar, &QToolButton::clicked, this, &TfModSeguridad::bCancelarClick);
    connect(Arbol, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* actual, QTreeWidgetItem*) {
        // Clearing and refilling the tree moves its current item; without this test each move
        // would query modules for a half-built tree.
        if (m_construyendo) return;
        // what was ticked in the menu left behind
        if (Editing) LeeGrupos();
        MuestraModulos(actual);
    });
}

TfModSeguridad::~TfModSeguridad() = default;

void TfModSeguridad::construye() {
    setObjectName(QStringLiteral("fModSeguridad"));
    setWindowTitle(QStringLiteral("Módulo de Seguridad"));
    setMinimumSize(550, 300);
    resize(760, 520);

    auto* lUsuario = new QLabel(QStringLiteral("Usuario:"), this);
    eUsuario = new QLineEdit(SinUsuario, this);
    eUsuario->setObjectName(QStringLiteral("eUsuario"));
    // The name gets in through EligeUsuario alone, so the text shown and CveEmp stay in step.
    eUsuario->setReadOnly(true);
    bUsuario = new QToolButton(this);
    bUsuario->setObjectName(QStringLiteral("bUsuario"));
    bUsuario->setText(QStringLiteral("..."));
    auto boton = [this](const char* nombre, const QString& hint, QStyle::StandardPixmap imagen) {
        auto* b = new QToolButton(this);
        b->setObjectName(QLatin1String(nombre));
        b->setToolTip(hint);
        b->setIcon(style()->standardIcon(imagen));
        b->setIconSize(QSize(24, 24));
        // All three start disabled: there is nothing to modify until a user's words are loaded,
        // nor to save or cancel until editing starts.
        b->setEnabled(false);
        return b;
    };
    bModificar = boton("bModificar", QStringLiteral("Modificar"), QStyle::SP_FileDialogDetailedView);
    bGuardar = boton("bGuardar", QStringLiteral("Guardar"), QStyle::SP_DialogSaveButton);
    bCancelar = boton("bCancelar", QStringLiteral("Cancelar"), QStyle::SP_DialogCancelButton);

    Arbol = new QTreeWidget(this);
    Arbol->setObjectName(QStringLiteral("Arbol"));
    Arbol->setHeaderHidden(true);
    lTitulo = new QLabel(this);
    lTitulo->setObjectName(QStringLiteral("lTitulo"));
    QFont negrita = lTitulo->font();
    negrita.setBold(true);
    lTitulo->setFont(negrita);
    sbGrupos = new QScrollArea(this);
    sbGrupos->setObjectName(QStringLiteral("sbGrupos"));
    // MuestraModulos works out the height of the content and resizes it; a resizable area would
    // override that size.
    sbGrupos->setWidgetResizable(false);
    sbGrupos->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Made without a parent because setWidget hands its ownership to the scroll area.
    m_contenido = new QWidget;
    sbGrupos->setWidget(m_contenido);

    auto* derecha = new QWidget(this);
    auto* ld = new QVBoxLayout(derecha);
    ld->setContentsMargins(0, 0, 0, 0);
    ld->addWidget(lTitulo);
    ld->addWidget(sbGrupos, 1);
    auto* divisor = new QSplitter(this);
    divisor->addWidget(Arbol);
    divisor->addWidget(derecha);
    divisor->setStretchFactor(1, 1);
    divisor->setSizes({220, 520});

    auto* arriba = new QHBoxLayout;
    arriba->addWidget(lUsuario);
    arriba->addWidget(eUsuario, 1);
    arriba->addWidget(bUsuario);
    arriba->addSpacing(20);
    arriba->addWidget(bModificar);
    arriba->addWidget(bGuardar);
    arriba->addWidget(bCancelar);
    auto* l = new QVBoxLayout(this);
    l->addLayout(arriba);
    l->addWidget(divisor, 1);
}

// Adds an idle group to the pool, hidden and disabled until MuestraModulos gives it a module. Its
// parent m_contenido deletes it, so Pool only borrows the pointer.
TSafeCheckGroup* TfModSeguridad::nuevoGrupo() {
    auto* g = new TSafeCheckGroup(m_contenido);
    QFont f = g->font();
    f.setBold(true);
    g->setFont(f);
    g->hide();
    g->setEnabled(false);
    connect(g, &TSafeCheckBox::OnButtonClick, this, &TfModSeguridad::clicOpcion);
    Pool << g;
    return g;
}

// Reads back the key agregaHijos stored in the item; a null item gives key 0.
TMyNode TfModSeguridad::nodo(const QTreeWidgetItem* item) {
    return TMyNode{item ? item->data(0, Qt::UserRole).toInt() : 0};
}

void TfModSeguridad::showEvent(QShowEvent* e) {
    TMForm::showEvent(e);
    if (!m_primeraVez) return;
    // Lowered before connecting, so a failed connection is not tried again on later shows;
    // choosing a user tries it instead.
    m_primeraVez = false;
    if (conectaConfig()) ConstruyeArbol();
}

// Succeeds at once after the first success. Failure comes either as a false return with its
// message in r or as an exception; both are shown here and leave m_configLista false, so the next
// call tries again.
bool TfModSeguridad::conectaConfig() {
    if (m_configLista) return true;
    try {
        if (m_c.fbConfig.connected()) {
            m_c.TStart_Config();
        } else {
            ResultadoConexion r;
            if (!m_c.ConectaConfig(&r)) {
                MsgBox(r.mensaje, r.titulo(), r.errorDatos ? mb::IconError : mb::IconInformation);
                return false;
            }
        }
    } catch (const std::exception& e) {
        MuestraError(e);
        return false;
    }
    m_configLista = true;
    return true;
}

void TfModSeguridad::ConstruyeArbol() {
    QList<seguridad::Menu> menus;
    try {
        // Read before the tree is touched, so a failed read leaves the present tree as it was.
        menus = seguridad::Menus(m_c);
    } catch (const std::exception& e) {
        MuestraError(e);
        return;
    }
    m_construyendo = true;
    Arbol->clear();
    QSet<int> puestos;
    agregaHijos(nullptr, 0, menus, puestos);
    // the top menus alphabetically; sub-menus keep the order they were read in
    QList<QTreeWidgetItem*> arriba;
    // takeTopLevelItem detaches an item with its children and gives up its ownership, so the items
    // survive the sort and addTopLevelItems takes them back.
    while (Arbol->topLevelItemCount() > 0)
        arriba << Arbol->takeTopLevelItem(0);
    // as Spanish text: accents and case do not send a title after "Z"
    QCollator orden(QLocale(QLocale::Spanish, QLocale::Mexico));
    // The stable sort keeps menus with equal titles in the order they were read.
    std::stable_sort(arriba.begin(), arriba.end(), [&orden](const QTreeWidgetItem* a, const QTreeWidgetItem* b) {
        return orden.compare(a->text(0), b->text(0)) < 0;
    });
    Arbol->addTopLevelItems(arriba);
    // Expansion is kept by the view and not by the item, so it is set once the items are back in
    // the tree.
    for (int i = 0; i < Arbol->topLevelItemCount(); ++i)
        Arbol->topLevelItem(i)->setExpanded(true);
    m_construyendo = false;
    if (Arbol->topLevelItemCount() > 0) {
        Arbol->setCurrentItem(Arbol->topLevelItem(0));
        // Shows the first menu even when setCurrentItem emits nothing because that item was
        // already current.
        MuestraModulos(Arbol->currentItem());
    }
}

// Adds the menus whose parent is clave, then their own children, depth first. With menu 1 under 0
// and menu 2 under 1, the call for 0 adds 1 and calls itself for 1, which adds 2 below it. A menu
// whose chain of parents never reaches 0 is not added.
void TfModSeguridad::agregaHijos(QTreeWidgetItem* padre, int clave, const QList<seguridad::Menu>& menus,
                                 QSet<int>& puestos) {
    for (const seguridad::Menu& m : menus) {
        // a loop in the parent keys adds each menu once
        if (m.depende != clave || puestos.contains(m.clave)) continue;
        puestos.insert(m.clave);
        auto* item = padre ? new QTreeWidgetItem(padre) : new QTreeWidgetItem(Arbol);
        item->setText(0, m.titulo);
        item->setData(0, Qt::UserRole, m.clave);
        // the children of key 0 are the top menus
        if (m.clave != 0) agregaHijos(item, m.clave, menus, puestos);
    }
}

// Hands pooled groups to the menu's modules from the first one on. All are released beforehand, so
// a null item or a failed read leaves no group on show.
void TfModSeguridad::MuestraModulos(QTreeWidgetItem* item) {
    for (TSafeCheckGroup* g : Pool) {
        g->hide();
        // Tag 0 marks a group as idle; gruposVisibles skips it.
        g->Tag = 0;
    }
    Captions.clear();
    if (!item) {
        lTitulo->clear();
        return;
    }
    QList<seguridad::Modulo> modulos;
    try {
        modulos = seguridad::ModulosDeMenu(m_c, nodo(item).clave);
    } catch (const std::exception& e) {
        MuestraError(e);
        return;
    }
    // An area 520 wide gives groups 485 wide, which start at 5 and end at 490, short of the right
    // edge where the scroll bar goes.
    const int ancho = sbGrupos->width() - 35;
    int y = 4;
    int usados = 0;
    for (const seguridad::Modulo& m : modulos) {
        // Every module is listed here, also those that get no group below.
        Captions << QString::number(m.tag) + QChar(5) + m.titulo;
        // a module without options, or one whose word is never loaded nor saved, gets no group
        if (m.opciones.isEmpty() || !seguridad::ModuloGuardado(m.tag)) continue;
        // The pool grows when a menu has more modules than groups, and the added groups stay for
        // later menus.
        if (usados == Pool.size()) nuevoGrupo();
        TSafeCheckGroup* g = Pool[usados++];
        g->Tag = m.tag;
        g->setTitle(m.titulo);
        g->setItems(m.opciones);
        g->setGeometry(5, y, ancho, seguridad::AlturaGrupo(int(m.opciones.size())));
        g->setValue(Valor[std::size_t(m.tag)]);
        g->show();
        // Groups 60 and 40 high start at 4 and 74 and leave y at 124, which becomes the height of
        // the content.
        y += g->height() + 10;
    }
    m_contenido->resize(sbGrupos->viewport()->width(), y);
    // A group just added to the pool is disabled, so the editing state is applied again.
    habilitaGrupos();
    QString titulo;
    if (usados > 0) {
        titulo = item->text(0);
        // The title joins the menu and its topmost ancestor, leaving out the levels between: a
        // menu "Altas" two levels under "Compras" reads "Altas - Compras". Without groups it stays
        // empty.
        const QTreeWidgetItem* raiz = item;
        while (raiz->parent())
            raiz = raiz->parent();
        if (raiz != item) titulo += QStringLiteral(" - ") + raiz->text(0);
    }
    lTitulo->setText(titulo);
}

QList<TSafeCheckGroup*> TfModSeguridad::gruposVisibles() const {
    QList<TSafeCheckGroup*> r;
    for (TSafeCheckGroup* g : Pool)
        if (g->Tag != 0 && !g->isHidden()) r << g;
    return r;
}

// Finds modules of the selected menu only; one that belongs to another menu gives null although
// Valor holds its word.
TSafeCheckGroup* TfModSeguridad::grupo(int modulo) const {
    for (TSafeCheckGroup* g : gruposVisibles())
        if (g->Tag == modulo) return g;
    return nullptr;
}

void TfModSeguridad::LeeGrupos() {
    for (TSafeCheckGroup* g : gruposVisibles()) {
        if (!seguridad::ModuloGuardado(g->Tag)) continue;
        // bits without a check box keep what was loaded
        const quint32 mascara = seguridad::MascaraOpciones(int(g->Items().size()));
        quint32& v = Valor[std::size_t(g->Tag)];
        // With mask 0x7, a loaded word 0x1A and ticks 0x5, 0x1A & ~0x7 keeps 0x18 and the result
        // is 0x1D.
        v = (v & ~mascara) | g->SafeValue();
    }
}

// Refreshes the groups on screen without rebuilding them; other menus take their words from Valor
// when they are selected.
void TfModSeguridad::MuestraValores() {
    for (TSafeCheckGroup* g : gruposVisibles())
        if (seguridad::ModuloGuardado(g->Tag)) g->setValue(Valor[std::size_t(g->Tag)]);
}

void TfModSeguridad::habilitaGrupos() {
    for (TSafeCheckGroup* g : Pool)
        g->setEnabled(Editing && OkEnabled);
}

void TfModSeguridad::bUsuarioClick() {
    if (!conectaConfig()) return;
    try {
        // The names are read once for the life of the form. The table is filled before it is
        // stored in m_usuarios, so a failed read is repeated on the next click.
        if (!m_usuarios) {
            auto t = std::make_unique<mt::Table>(std::vector<mt::Field>{{QStringLiteral("nombre"), mt::Type::Text}});
            for (const QString& n : seguridad::Usuarios(m_c))
                t->set(t->append(), 0, n);
            m_usuarios = std::move(t);
        }
    } catch (const std::exception& e) {
        MuestraError(e);
        return;
    }
    SLista = QStringList{QStringLiteral("nombre,,&Nombre,400")};
    if (ShowSLista(*m_usuarios, QStringLiteral("Lista de usuarios")) != QDialog::Accepted) return;
    EligeUsuario(CurrentKey);
}

void TfModSeguridad::EligeUsuario(const QString& nombre) {
    // The tree is still empty if the form was never shown or its first connection failed.
    if (Arbol->topLevelItemCount() == 0 && conectaConfig()) ConstruyeArbol();
    // From here on the key ClaveUsuario returns, and not the name received, is what gets shown,
    // loaded and saved.
    CveEmp = seguridad::ClaveUsuario(nombre);
    eUsuario->setText(CveEmp);
    if (CargaValores()) bModificar->setEnabled(Acceso & acceso::permisos::ModificarPermisos);
}

bool TfModSeguridad::CargaValores() {
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    try {
        Valor = seguridad::LeePalabras(m_c, CveEmp);
    } catch (const std::exception& e) {
        // Override cursors stack, so each exit restores exactly one, here before the message opens
        // under a wait cursor.
        QGuiApplication::restoreOverrideCursor();
        // the words shown belong to the user chosen before: no user, so that none is saved under this one
        CveEmp.clear();
        eUsuario->setText(SinUsuario);
        Valor = {};
        MuestraValores();
        ListModified.clear();
        bModificar->setEnabled(false);
        MuestraError(e);
        return false;
    }
    MuestraValores();
    ListModified.clear();
    QGuiApplication::restoreOverrideCursor();
    return true;
}

void TfModSeguridad::bModificarClick() {
    Editing = true;
    // Another user chosen now would replace CveEmp and Valor in the middle of the edit.
    bUsuario->setEnabled(false);
    bModificar->setEnabled(false);
    bGuardar->setEnabled(true);
    bCancelar->setEnabled(true);
    // Must be set before habilitaGrupos, which reads it.
    OkEnabled = Acceso & acceso::permisos::ModificarPermisos;
    habilitaGrupos();
    ListModified.clear();
    ValorTemp = Valor;
}

// Notes the module of the clicked box once, however many clicks it gets; a box ticked and cleared
// again still leaves its module listed. The sort is by text, so "10" comes before "2".
void TfModSeguridad::clicOpcion(TCheckButton* b) {
    auto* g = qobject_cast<TSafeCheckBox*>(b->parentWidget());
    if (!g) return;
    const QString m = QString::number(g->Tag);
    if (!ListModified.contains(m)) {
        ListModified << m;
        ListModified.sort();
    }
}

void TfModSeguridad::botonesNavegando() {
    Editing = false;
    bModificar->setEnabled(Acceso & acceso::permisos::ModificarPermisos);
    bUsuario->setEnabled(true);
    bGuardar->setEnabled(false);
    bCancelar->setEnabled(false);
    habilitaGrupos();
}

void TfModSeguridad::bGuardarClick() {
    // Menus left earlier were read when the tree moved; only the one on screen is still unread.
    LeeGrupos();
    try {
        seguridad::GuardaPalabras(m_c, CveEmp, Valor, ListModified);
    } catch (const std::exception& e) {
        // still editing, with the edits and the touched modules, so that saving can be tried again
        MsgBox(QStringLiteral("No fue posible guardar los permisos: ") + QString::fromUtf8(e.what()), TituloAviso,
               mb::IconInformation);
        return;
    }
    ListModified.clear();
    botonesNavegando();
}

void TfModSeguridad::bCancelarClick() {
    ListModified.clear();
    // Restored before MuestraValores, which would otherwise show the cancelled ticks again.
    Valor = ValorTemp;
    botonesNavegando();
    MuestraValores();
}
