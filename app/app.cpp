/*
 * Builds the main window (header, scrolling content area, footer) and shows one screen at a time
 * in it. A new screen gets its signals connected and goes to mutat, which takes down the one
 * before. To start a job, the window fills a MunkaKeres and gives it to vezerlo, whose munkaIndult
 * signal then brings up the progress screen. The chosen archive, a refused sign-in's text and the
 * typed setup fields are kept in the window between screens. Hooks in beallitas, where set, stand
 * in for dialogs, the browser and the folder opening.
 */
#include "app/app.h"

#include "vezerles/kapu.h"
#include "vezerles/vezerlo.h"
#include "atvitel/munka_zip.h"
#include "ui/belepes.h"
#include "ui/folytatas.h"
#include "ui/folyamat.h"
#include "ui/gmail_info.h"
#include "ui/imap_beallitas.h"
#include "ui/stilus.h"
#include "ui/sugo.h"
#include "ui/tamogatas.h"
#include "ui/valasztas.h"

#include <QCloseEvent>
#include <QDateTime>
#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QLayout>
#include <QMessageBox>
#include <QPixmap>
#include <QProcess>
#include <QPushButton>
#include <QSaveFile>
#include <QScreen>
#include <QScrollArea>
#include <QStandardPaths>
#include <QUrl>
#include <QVBoxLayout>
#include <algorithm>
#include <utility>
#include <optional>

namespace varkonda {

// Qt turns to a substitution when the requested family is not installed, so the screens can go on
// asking for Segoe UI and Consolas. The constructor calls this before it creates the first label.
void betuk_beallitasa()
{
    const QStringList csaladok = QFontDatabase::families();
    if (!csaladok.contains(QStringLiteral("Segoe UI")))
        QFont::insertSubstitutions(QStringLiteral("Segoe UI"),
                                   {QStringLiteral("DejaVu Sans"), QStringLiteral("Noto Color Emoji")});
    if (!csaladok.contains(QStringLiteral("Consolas")))
        QFont::insertSubstitutions(QStringLiteral("Consolas"),
                                   {QStringLiteral("DejaVu Sans Mono"), QStringLiteral("Noto Color Emoji")});
}

// Members initialise in their declaration order, so beallitas has to stay declared ahead of
// vezerlo and jelzes, which use it here; b has been moved from. The first screen comes last,
// because mutat needs the layout of tartalom and gorgeto.
App::App(AppBeallitas b)
    : beallitas(std::move(b)), vezerlo(new Vezerlo(beallitas, this)),
      jelzes(beallitas.jelzes ? beallitas.jelzes : rendszer_jelzes(this))
{
    betuk_beallitasa();
    setWindowTitle(QStringLiteral("Varkonda  v%1").arg(QLatin1String(VERZIO)));
    resize(640, 560);
    setMinimumSize(600, 520);

    auto* kozep = new QWidget;
    kozep->setObjectName(QStringLiteral("kozep"));
    kozep->setStyleSheet(QStringLiteral("#kozep { background-color: %1; }").arg(QLatin1String(SZIN_HATTER)));
    auto* fo = new QVBoxLayout(kozep);
    fo->setContentsMargins(0, 0, 0, 0);
    fo->setSpacing(0);

    // Header band.
    auto* fej = new QFrame;
    fej->setObjectName(QStringLiteral("fej"));
    fej->setStyleSheet(QStringLiteral("#fej { background-color: %1; }").arg(QLatin1String(SZIN_FEJ)));
    auto* fl = new QHBoxLayout(fej);
    fl->setContentsMargins(20, 14, 0, 14);
    fl->setSpacing(8);
    // The program's own icon, not a font's emoji: where no emoji font is installed that was an
    // empty box, and a colour-emoji font has crashed Qt's Windows font engine.
    auto* ikon = new QLabel;
    ikon->setObjectName(QStringLiteral("fej_ikon"));
    {
        const int meret = 26; // no taller than the title beside it: the band keeps its height
        // The picture is scaled to physical pixels and then marked with the ratio: at 1.5 it is 39
        // pixels wide and still takes 26 logical ones. Scaled to 26 directly, it would look
        // blurred there.
        const qreal arany = devicePixelRatioF();
        QPixmap kep = QPixmap(QStringLiteral(":/varkonda.png"))
                          .scaled(QSize(meret, meret) * arany, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        kep.setDevicePixelRatio(arany);
        ikon->setPixmap(kep);
        ikon->setFixedSize(meret, meret);
    }
    fl->addWidget(ikon, 0, Qt::AlignVCenter);
    fl->addSpacing(4);
    auto* nev = felirat(QStringLiteral("Varkonda"), betu(QStringLiteral("Segoe UI"), 18, true), QStringLiteral("white"),
                        QLatin1String(SZIN_FEJ));
    auto* verzio = felirat(QStringLiteral("v%1").arg(QLatin1String(VERZIO)), betu(QStringLiteral("Segoe UI"), 10),
                           QStringLiteral("#c9d9f7"), QLatin1String(SZIN_FEJ));
    verzio->setContentsMargins(0, 8, 0, 0);
    fl->addWidget(nev);
    fl->addWidget(verzio, 0, Qt::AlignVCenter);
    fl->addStretch(1);
    fo->addWidget(fej);

    // Content area.
    tartalom = new QFrame;
    tartalom->setObjectName(QStringLiteral("tartalom"));
    tartalom->setStyleSheet(QStringLiteral("#tartalom { background-color: %1; }").arg(QLatin1String(SZIN_HATTER)));
    auto* tl = new QVBoxLayout(tartalom);
    tl->setContentsMargins(0, 0, 0, 0);
    tl->setSpacing(0);
    auto* keret = new QVBoxLayout;
    keret->setContentsMargins(24, 18, 24, 6);
    // The window grows to what a screen says; where the desktop has no more room, the screen
    // scrolls rather than hiding what does not fit.
    gorgeto = new QScrollArea;
    gorgeto->setObjectName(QStringLiteral("gorgeto"));
    gorgeto->setFrameShape(QFrame::NoFrame);
    // tartalom follows the viewport's width, so wrapped texts rewrap and a vertical bar is enough.
    // Otherwise a wide screen would be cut off, as the horizontal bar is switched off.
    gorgeto->setWidgetResizable(true);
    gorgeto->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    gorgeto->setStyleSheet(QStringLiteral("QScrollArea { background-color: %1; }").arg(QLatin1String(SZIN_HATTER)));
    gorgeto->viewport()->setAutoFillBackground(false);
    gorgeto->setWidget(tartalom);
    tartalom->installEventFilter(this);
    keret->addWidget(gorgeto, 1);
    fo->addLayout(keret, 1);

    // Footer band.
    auto* lab = new QFrame;
    lab->setObjectName(QStringLiteral("lab"));
    lab->setStyleSheet(QStringLiteral("#lab { background-color: #ececf3; }"));
    auto* ll = new QHBoxLayout(lab);
    ll->setContentsMargins(16, 0, 16, 0);
    ll->setSpacing(0);
    auto* keszito = felirat(QStringLiteral("Készítette: %1  ·  v%2 (%3)")
                                .arg(QLatin1String(KESZITO), QLatin1String(VERZIO), QLatin1String(VERZIO_DATUM)),
                            betu(QStringLiteral("Segoe UI"), 9), QStringLiteral("#666"), QStringLiteral("#ececf3"));
    keszito->setContentsMargins(0, 6, 0, 6);
    ll->addWidget(keszito);
    ll->addStretch(1);
    auto* b_tamogatas = new QPushButton(QStringLiteral("☕ Támogatás"));
    b_tamogatas->setObjectName(QStringLiteral("b_tamogatas"));
    b_tamogatas->setFont(betu(QStringLiteral("Segoe UI"), 9, true));
    b_tamogatas->setFlat(true);
    b_tamogatas->setCursor(Qt::PointingHandCursor);
    b_tamogatas->setStyleSheet(
        QStringLiteral("QPushButton { color: #1a1a2e; background-color: #ffd23f; border: none; padding: 3px 8px; }"));
    auto* b_sugo = new QPushButton(QStringLiteral("❓ Súgó"));
    b_sugo->setObjectName(QStringLiteral("b_sugo"));
    b_sugo->setFont(betu(QStringLiteral("Segoe UI"), 9, true));
    b_sugo->setFlat(true);
    b_sugo->setCursor(Qt::PointingHandCursor);
    b_sugo->setStyleSheet(QStringLiteral("QPushButton { color: #1a1a2e; border: none; padding: 3px 8px; }"));
    connect(b_sugo, &QPushButton::clicked, this, [this] { sugo_ablak(); });
    ll->addWidget(b_sugo, 0, Qt::AlignVCenter);
    ll->addSpacing(8);
    ll->addWidget(b_tamogatas, 0, Qt::AlignVCenter);
    connect(b_tamogatas, &QPushButton::clicked, this, [this] { tamogatas_ablak(); });
    fo->addWidget(lab);

    setCentralWidget(kozep);
    // close() runs closeEvent, so bezarhat is asked again and has to agree by then, or the window
    // stays open.
    connect(vezerlo, &Vezerlo::bezarhato, this, [this] { close(); });
    connect(vezerlo, &Vezerlo::bongeszoKert, this, [this](const QUrl& url) { belepes_oldal(url); });
    connect(vezerlo, &Vezerlo::munkaIndult, this, [this](const MunkaKeres& keres) { kepernyo_folyamat(keres); });
    kepernyo_belepes();
}

App::~App() = default;

// Gives true just for Igen. Nem is the default button, and Escape counts as Nem too, so a stray
// key is not taken as consent.
bool App::kerdes(const QString& szoveg)
{
    if (beallitas.kerdes)
        return beallitas.kerdes(this, szoveg);
    // The buttons' words are the program's own, whether or not the toolkit's translation came.
    QMessageBox m(QMessageBox::Question, QStringLiteral("Kilépés"), szoveg, QMessageBox::Yes | QMessageBox::No, this);
    m.button(QMessageBox::Yes)->setText(QStringLiteral("Igen"));
    m.button(QMessageBox::No)->setText(QStringLiteral("Nem"));
    m.setDefaultButton(QMessageBox::No);
    return m.exec() == QMessageBox::Yes;
}

// vezerlo decides whether the window may close and gets kerdes as a callback for when the user has
// to be asked. An ignored event leaves the window open; a later bezarhato signal comes through
// here once more.
void App::closeEvent(QCloseEvent* e)
{
    if (vezerlo->bezarhat([this](const QString& szoveg) { return kerdes(szoveg); }))
        e->accept();
    else
        e->ignore();
}

// The old screen leaves the window at once and is deleted once the click that led here is
// over; nothing typed on it survives.
void App::mutat(Kepernyo* k)
{
    if (kepernyo) {
        // What was typed on a setup screen is there again on its next visit.
        if (auto* g = qobject_cast<GmailKepernyo*>(kepernyo.data()))
            gmail_beirt = g->mezok();
        if (auto* i = qobject_cast<ImapKepernyo*>(kepernyo.data())) {
            // imap_beirva records that there are saved fields; while it is false, a new IMAP
            // screen is not filled and keeps its own initial values.
            imap_beirt = i->mezok();
            imap_beirva = true;
        }
        // A failed job's red bar stays on the taskbar button until its screen is left.
        if (qobject_cast<FolyamatKepernyo*>(kepernyo.data()))
            jelzes->talca(TalcaAllapot::Nincs);
        // Nothing reaches the old screen any more, nor comes from it.
        vezerlo->disconnect(kepernyo);
        // Slots whose context is the window capture this screen as a plain pointer; cutting its
        // signals keeps them from running on it after its deletion.
        kepernyo->disconnect();
        kepernyo->hide();
        kepernyo->setParent(nullptr);
        kepernyo->deleteLater();
    }
    // A sign-in at the target that the old screen waited for has nobody to answer.
    vezerlo->cel_belepes_megszakit();
    kepernyo = k;
    tartalom->layout()->addWidget(k);
    // A new screen starts a fresh count of sizing rounds. megjelent comes last, when the screen is
    // in the layout and the window has had its first fitting.
    meretezes_kor = 0;
    meretez();
    k->megjelent();
}

void App::kepernyo_belepes()
{
    vezerlo->kijelentkezes();
    archivum.clear();
    auto* k = new BelepesKepernyo(vezerlo->host());
    connect(k, &BelepesKepernyo::archivumKert, this, [this] { kepernyo_archivum(); });
    connect(k, &BelepesKepernyo::belepesKert, this, [this, k](const QString& user, const QString& jelszo) {
        k->folyamatban();
        vezerlo->belepes(user, jelszo);
    });
    // The new screen is the context of this connection, so an answer that arrives after mutat has
    // replaced it goes nowhere. An outcome that is neither success nor Hiba is worded as an
    // interruption.
    connect(vezerlo, &Vezerlo::belepesVege, k, [this, k](const Kimenetel& e) {
        if (e.sikeres())
            kepernyo_valasztas();
        else
            k->sikertelen(e.mod == Kimenetel::Mod::Hiba ? e.hiba : QStringLiteral("Megszakítva."));
    });
    // mutat saves the fields of a setup screen it leaves into gmail_beirt and imap_beirt. The
    // clearing has to come after it; done earlier, the old screen would fill them again.
    mutat(k);
    // Another user may sign in next: nothing of this one's typing stays.
    gmail_beirt = {};
    imap_beirt = {};
    imap_beirva = false;
    cel_elutasitas.clear();
}

// Serves a signed-in account as well as a ZIP archive: archivum is empty for the first and holds
// the path for the second. The Gmail and IMAP screens later put the same member into their job
// request.
void App::kepernyo_valasztas()
{
    auto* k = new ValasztasKepernyo(vezerlo->email_cim(), nullptr, archivum);
    connect(k, &ValasztasKepernyo::zipKert, this, [this] { kepernyo_zip(); });
    connect(k, &ValasztasKepernyo::folytatasKert, this, [this] { kepernyo_zip_folytat(); });
    connect(k, &ValasztasKepernyo::gmailKert, this, [this] { kepernyo_gmail_info(); });
    connect(k, &ValasztasKepernyo::imapKert, this, [this] { kepernyo_imap_beallitas(); });
    connect(k, &ValasztasKepernyo::visszaKert, this, [this] {
        // From the archive of an export just made, back to that account's choice.
        if (!archivum.isEmpty() && !archivum_belepes_nelkul) {
            // Cleared before the call, so the new screen is built for the account and the next
            // Back goes on to the sign-in screen.
            archivum.clear();
            kepernyo_valasztas();
            return;
        }
        kepernyo_belepes();
    });
    mutat(k);
}

// A burst of layout requests leads to one meretez: the first sets meretezes_var and queues the
// call, and further ones queue nothing until it runs. The event is passed on in either case,
// because tartalom still has to handle it.
bool App::eventFilter(QObject* o, QEvent* e)
{
    // A screen that changed what it shows (a note, an address to copy) may need more room.
    if (o == tartalom && e->type() == QEvent::LayoutRequest && !meretezes_var) {
        meretezes_var = true;
        QMetaObject::invokeMethod(
            this,
            [this] {
                meretezes_var = false;
                meretezes_kor = 0;
                meretez();
            },
            Qt::QueuedConnection);
    }
    return QMainWindow::eventFilter(o, e);
}

// Fits the window to the current screen by growing it; it never shrinks, so a smaller screen
// leaves the size as it was. It finds a width, then the height at that width, adds what wrapped
// labels still miss and caps both at the desktop's free area.
void App::meretez()
{
    if (isMaximized() || isFullScreen())
        return;
    if (tartalom->layout())
        tartalom->layout()->activate();
    // What the window has around the screen's area: the bands, the margins.
    const QSize korul = size() - gorgeto->viewport()->size();
    // With a window 640 wide, 48 around the viewport and a minimum hint of 620, w becomes 668 and
    // belul 620. The height is then asked for that future width, since wrapped texts get shorter
    // as they get wider.
    int w = std::max(width(), korul.width() + tartalom->minimumSizeHint().width());
    const int belul = w - korul.width();
    int h = korul.height() +
            (tartalom->hasHeightForWidth() ? tartalom->heightForWidth(belul) : tartalom->sizeHint().height());
    // The layout's sum can fall short of what a wrapped text took once laid out: what is
    // missing now is added, and the next turn looks again.
    int hiany = 0;
    for (const QLabel* l : tartalom->findChildren<QLabel*>())
        if (l->isVisible() && l->wordWrap() && !l->text().isEmpty())
            hiany = std::max(hiany, l->heightForWidth(l->width()) - l->height());
    // hiany is the largest shortfall of a single label, not a sum: labels missing 20 and 8 in a
    // window 560 high ask for at least 580.
    h = std::max(h, height() + hiany);
    if (const QScreen* s = screen()) {
        const QRect r = s->availableGeometry();
        // The free area has to hold the title bar and borders too: 1040 high with a frame of 38
        // leaves 1002 for h.
        const QSize keret = frameGeometry().size() - size();
        w = std::min(w, r.width() - keret.width());
        h = std::min(h, r.height() - keret.height());
    }
    if (w > width() || h > height()) {
        resize(std::max(w, width()), std::max(h, height()));
        // The labels get their new sizes through the event loop, so the next look is queued. The
        // count ends it: resizes 1, 2 and 3 queue another round, the fourth does not.
        if (++meretezes_kor < 4)
            QMetaObject::invokeMethod(
                this, [this] { meretez(); }, Qt::QueuedConnection);
    }
}

namespace {
const QString ALCIM_MUNKA = QStringLiteral("Ne zárd be az ablakot, míg el nem készül.");

// Where the save dialogs of the archive and of the log start: the Desktop, else the home.
QString mentesi_mappa()
{
#ifdef _WIN32
    // The Desktop known folder, wherever it was moved (into OneDrive, say).
    const QString asztal = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
#else
    const QString asztal = QDir::home().filePath(QStringLiteral("Desktop"));
#endif
    return !asztal.isEmpty() && QDir(asztal).exists() ? asztal : QDir::homePath();
}
} // namespace

// Runs munka in the background and gives its result to kesz. When the choice screen is not the
// current one, the window itself is the receiver and no note is shown. munka should capture
// copies, since the window can change while it runs.
template <class T> void App::olvas_hatterben(std::function<T()> munka, std::function<void(T)> kesz)
{
    const QPointer<ValasztasKepernyo> k = qobject_cast<ValasztasKepernyo*>(kepernyo.data());
    if (k)
        k->olvasas(QStringLiteral("Beolvasás…"));
    // The answer goes to the screen that asked; a window closed meanwhile drops it.
    hatterben<T>(k ? static_cast<QObject*>(k.data()) : this, std::move(munka), [k, kesz = std::move(kesz)](T t) {
        // The QPointer is empty if the screen is gone by now. The note is dealt with before kesz
        // runs, because kesz may open a dialog or bring up another screen.
        if (k)
            k->olvasas({});
        kesz(std::move(t));
    });
}

// The dialogs open in the folder of the last chosen file while it still exists; after it was
// deleted or its drive removed, mentesi_mappa decides.
QString App::kezdo_mappa() const
{
    return !utolso_mappa.isEmpty() && QDir(utolso_mappa).exists() ? utolso_mappa : mentesi_mappa();
}

void App::mappat_jegyez(const QString& fajl)
{
    if (!fajl.isEmpty())
        utolso_mappa = QFileInfo(fajl).absolutePath();
}

// Tries the ways in order: the hook, Explorer with the file selected on Windows, then the folder
// through the desktop's own handler. If that fails too, a box gives the full path, so the user can
// still find the file.
void App::mappa_nyit(const QString& fajl)
{
    if (beallitas.mappa_nyit) {
        beallitas.mappa_nyit(fajl);
        return;
    }
#ifdef _WIN32
    // Explorer with the archive selected; its own quoting, which QProcess would not give.
    QProcess p;
    p.setProgram(QStringLiteral("explorer.exe"));
    p.setNativeArguments(QStringLiteral("/select,\"%1\"").arg(QDir::toNativeSeparators(fajl)));
    if (p.startDetached())
        return;
#endif
    if (!QDesktopServices::openUrl(QUrl::fromLocalFile(QFileInfo(fajl).absolutePath())))
        uzenet_doboz(true, QStringLiteral("A mappa nem nyílt meg"),
                     QStringLiteral("A mappát nem sikerült megnyitni. Itt találod a fájlt:\n\n%1")
                         .arg(QDir::toNativeSeparators(fajl)));
}

void App::kepernyo_archivum()
{
    const QString alap = kezdo_mappa();
    const QString ut = beallitas.archivum_fajl ? beallitas.archivum_fajl(this, alap) : archivum_parbeszed(this, alap);
    if (ut.isEmpty())
        return; // cancelled: the screen stays as it was
    mappat_jegyez(ut);
    archivum = ut;
    // With this flag, Back on the choice screen goes to the sign-in screen rather than to an
    // account's choice.
    archivum_belepes_nelkul = true;
    kepernyo_valasztas();
}

// Asks for a target path and looks for earlier exports there. With no file of that name and none
// to continue, the job starts at once. Otherwise the candidates are read in the background, and
// the user picks between continuing one and starting anew.
void App::kepernyo_zip()
{
    const QString alap = kezdo_mappa();

    const QString cel = beallitas.mentes ? beallitas.mentes(this, alap) : mentes_parbeszed(this, alap);
    if (cel.isEmpty())
        return; // cancelled: the choice screen stays as it was
    mappat_jegyez(cel);

    // Only a look at the folder here; the files that stand there are read on a worker.
    if (!QFileInfo(cel).isFile() && folytathato_fajlok(cel).isEmpty()) {
        zip_indit(cel);
        return;
    }
    // The path and the address are copied into the task before it starts, so it reads nothing of
    // vezerlo from the other thread.
    olvas_hatterben<std::vector<FolytathatoMentes>>(
        [cel, fiok = vezerlo->email_cim()] { return folytathatok_keres(cel, fiok); },
        [this, cel](std::vector<FolytathatoMentes> v) {
            if (v.empty()) {
                // Nothing there to continue: a new export leaves those files be, and replaces a
                // file at the chosen path only when the user says so.
                if (!QFileInfo(cel).isFile() || csere_kerdes(this, cel))
                    zip_indit(cel);
                return;
            }
            QStringList sorok;
            for (const FolytathatoMentes& m : v)
                sorok << m.leiras();
            const FolytatasValasz valasz = folytatas_kerdes(this, sorok);
            if (valasz.mit == FolytatasValasz::Folytatas) {
                // The lines were built in the order of v, so melyik is an index into it. v is not
                // empty here: with three entries, 5 becomes 2 and -1 becomes 0.
                const FolytathatoMentes& m = v[std::size_t(std::clamp(valasz.melyik, 0, int(v.size()) - 1))];
                if (m.idegen.isEmpty())
                    zip_folytat_indit(m);
                else
                    folytatas_elutasitva(m.ut, m.idegen);
            } else if (valasz.mit == FolytatasValasz::UjMentes) {
                // When the chosen path is itself one of the listed exports, picking a new export
                // already answers for it and csere_kerdes is skipped. Another file standing at the
                // path still needs that consent.
                const bool sajat =
                    std::any_of(v.begin(), v.end(), [&](const FolytathatoMentes& m) { return m.ut == cel; });
                if (sajat || !QFileInfo(cel).isFile() || csere_kerdes(this, cel))
                    zip_indit(cel);
            }
        });
}

// Continues an export that the user points to. The result holds either an export to start from or,
// in hiba, the reason for the refusal, which goes to the same dialog that kepernyo_zip uses.
void App::kepernyo_zip_folytat()
{
    const QString alap = kezdo_mappa();
    const QString ut =
        beallitas.folytatas_fajl ? beallitas.folytatas_fajl(this, alap) : folytatas_parbeszed(this, alap);
    if (ut.isEmpty())
        return;
    mappat_jegyez(ut);
    olvas_hatterben<FolytatasOlvasat>([ut, fiok = vezerlo->email_cim()] { return folytatas_olvas(ut, fiok); },
                                      [this, ut](FolytatasOlvasat o) {
                                          if (!o.mentes.empty())
                                              zip_folytat_indit(o.mentes.front());
                                          else
                                              folytatas_elutasitva(ut, o.hiba);
                                      });
}

// Two of the answers lead back to the entry points, so the user can try several files in a row
// until a dialog is cancelled. Megse leaves the screen as it was.
void App::folytatas_elutasitva(const QString& ut, const QString& ok)
{
    switch (folytatas_hiba(this, folytatas_hiba_szoveg(ut, ok))) {
    case FolytatasHibaValasz::MasikFajl:
        kepernyo_zip_folytat();
        break;
    case FolytatasHibaValasz::UjMentes:
        kepernyo_zip();
        break;
    case FolytatasHibaValasz::Megse:
        break;
    }
}

// Hands over the request and shows nothing itself: the current screen stays until vezerlo gives
// munkaIndult.
void App::zip_indit(const QString& cel)
{
    MunkaKeres k;
    k.cel = MunkaKeres::Cel::Zip;
    k.ut = cel;
    vezerlo->indit(k);
}

// m.mappankent becomes zipben, which kepernyo_folyamat hands to the progress screen.
// reszleges_folytat passes a list in kihagyott; the callers that start from a chosen file leave it
// out.
void App::zip_folytat_indit(const FolytathatoMentes& m, const std::optional<QStringList>& kihagyott)
{
    MunkaKeres k;
    k.cel = MunkaKeres::Cel::ZipFolytatas;
    k.ut = m.ut;
    k.zipben = m.mappankent;
    k.kihagyott = kihagyott;
    vezerlo->indit(k);
}

// Continues a stopped export without a file dialog. The list from kihagyott_mappak is fetched
// before the background reading and copied into the callback, so it is the one that held when the
// user asked to go on.
void App::reszleges_folytat(const QString& ut)
{
    const QStringList kihagyott = vezerlo->kihagyott_mappak();
    olvas_hatterben<FolytatasOlvasat>([ut, fiok = vezerlo->email_cim()] { return folytatas_olvas(ut, fiok); },
                                      [this, ut, kihagyott](FolytatasOlvasat o) {
                                          if (!o.mentes.empty())
                                              zip_folytat_indit(o.mentes.front(), kihagyott);
                                          else
                                              folytatas_elutasitva(ut, o.hiba);
                                      });
}

namespace {
// What a failed or cancelled sign-in at the target leaves on its screen: the failure's text;
// empty when cancelled, which the screen words itself.
QString cel_belepes_szoveg(const Kimenetel& e)
{
    return e.mod == Kimenetel::Mod::Hiba ? e.hiba : QString();
}
} // namespace

void App::kepernyo_gmail_info()
{
    auto* k = new GmailKepernyo(beallitas.google.elerheto());
    k->kitolt(gmail_beirt);
    // The refusal is taken and cleared in one step, so it shows on this visit and not again on the
    // next.
    if (!std::exchange(cel_elutasitas, QString()).isEmpty())
        k->elutasitva();
    connect(k, &GmailKepernyo::bongeszoKert, this, [this, k](const QUrl& url) {
        if (!bongeszo_nyit(url))
            k->bongeszo_nem_nyilt(url);
    });
    connect(k, &GmailKepernyo::visszaKert, this, [this] { kepernyo_valasztas(); });
    connect(k, &GmailKepernyo::inditasKert, this, [this](const QString& cim, const QString& jelszo) {
        MunkaKeres m;
        m.cel = MunkaKeres::Cel::Gmail;
        m.fiok = cim;
        m.jelszo = jelszo;
        m.archivum = archivum;
        vezerlo->indit(m);
    });
    connect(k, &GmailKepernyo::googleKert, this, [this, k](const QString& cim) {
        // The screen waits from here. munkaIndult replaces it with the progress screen, while a
        // failed or cancelled sign-in comes back through celBelepesVege below. The request carries
        // no password.
        k->google_var(true);
        MunkaKeres m;
        m.cel = MunkaKeres::Cel::Gmail;
        m.fiok = cim;
        m.belepes = MunkaKeres::Belepes::Szolgaltato;
        m.archivum = archivum;
        vezerlo->indit(m);
    });
    connect(k, &GmailKepernyo::megseKert, vezerlo, &Vezerlo::cel_belepes_megszakit);
    connect(vezerlo, &Vezerlo::celBelepesVege, k, [k](const Kimenetel& e) { k->google_hiba(cel_belepes_szoveg(e)); });
    mutat(k);
}

void App::kepernyo_imap_beallitas()
{
    auto* k = new ImapKepernyo(beallitas.microsoft);
    if (imap_beirva)
        k->kitolt(imap_beirt);
    // The refusal is used up here as on the Gmail screen; true marks it as a refused sign-in, like
    // e.elutasitva below.
    if (const QString e = std::exchange(cel_elutasitas, QString()); !e.isEmpty())
        k->proba_hiba(e, true);
    connect(k, &ImapKepernyo::visszaKert, this, [this] { kepernyo_valasztas(); });
    // The server and the user as the screen gives them; a password, or none for the provider's page.
    const auto imap = [this](const QString& host, quint16 port, ImapTls tls, const QString& felh,
                             const std::optional<QString>& jelszo) {
        MunkaKeres m;
        m.cel = MunkaKeres::Cel::Imap;
        m.szerver = {host, port, tls};
        m.fiok = felh;
        // What counts is whether a password was given, not whether it is empty: an empty one still
        // means Jelszo, and nullopt means Szolgaltato.
        m.belepes = jelszo ? MunkaKeres::Belepes::Jelszo : MunkaKeres::Belepes::Szolgaltato;
        m.jelszo = jelszo.value_or(QString());
        m.archivum = archivum;
        vezerlo->indit(m);
    };
    connect(k, &ImapKepernyo::microsoftKert, this,
            [imap](const QString& host, quint16 port, ImapTls tls, const QString& felh) {
                imap(host, port, tls, felh, std::nullopt);
            });
    connect(k, &ImapKepernyo::kapcsolodasKert, this,
            [imap](const QString& host, quint16 port, ImapTls tls, const QString& felh, const QString& jelszo) {
                imap(host, port, tls, felh, jelszo);
            });
    connect(k, &ImapKepernyo::megseKert, vezerlo, &Vezerlo::cel_belepes_megszakit);
    connect(vezerlo, &Vezerlo::celBelepesVege, k, [k](const Kimenetel& e) {
        k->proba_hiba(cel_belepes_szoveg(e), e.mod == Kimenetel::Mod::Hiba && e.elutasitva);
    });
    mutat(k);
}

// Runs on munkaIndult, builds the progress screen for the kind of job and links it with vezerlo in
// both directions. keres is a reference that may not outlive the signal, so slots that need its
// fields later copy them.
void App::kepernyo_folyamat(const MunkaKeres& keres)
{
    QString cim;
    switch (keres.cel) {
    case MunkaKeres::Cel::Zip:
        cim = QStringLiteral("Letöltés ZIP-be");
        break;
    case MunkaKeres::Cel::ZipFolytatas:
        cim = QStringLiteral("Letöltés ZIP-be — folytatás");
        break;
    case MunkaKeres::Cel::Gmail:
        cim = QStringLiteral("Költöztetés Gmailbe");
        break;
    case MunkaKeres::Cel::Imap:
        cim = QStringLiteral("Költöztetés másik levelezőbe");
        break;
    }
    auto* k = new FolyamatKepernyo(cim, ALCIM_MUNKA, keres.zipben);
    // A refusal left over from an earlier job would send Back to a setup screen after this one.
    cel_elutasitas.clear();
    // Only Gmail's cap is known; the other mailbox's provider may have one of its own.
    if (keres.cel == MunkaKeres::Cel::Gmail)
        k->napi_keret(beallitas.gmail_napi_keret);
    connect(k, &FolyamatKepernyo::talcaValtozott, this,
            [j = jelzes](TalcaAllapot a, qint64 kesz, qint64 osszes) { j->talca(a, kesz, osszes); });
    connect(k, &FolyamatKepernyo::figyelemKert, this, [j = jelzes] { j->figyelem(); });
    const bool imap_cel = keres.cel == MunkaKeres::Cel::Gmail || keres.cel == MunkaKeres::Cel::Imap;
    // An export that wrote its archive (whole or partial) offers to show it in its folder.
    if (keres.cel == MunkaKeres::Cel::Zip || keres.cel == MunkaKeres::Cel::ZipFolytatas) {
        connect(vezerlo, &Vezerlo::uzenetek, k, [k](const std::vector<Uzenet>& u) {
            for (const Uzenet& e : u)
                if (e.fajta == Uzenet::Fajta::Kesz || e.fajta == Uzenet::Fajta::Hianyos) {
                    k->mappa_gomb();
                    k->sugo_gomb();
                }
        });
        connect(k, &FolyamatKepernyo::sugoKert, this, [this] { sugo_ablak(); });
        connect(k, &FolyamatKepernyo::mappaMegnyitasKert, this, [this, ut = keres.ut] { mappa_nyit(ut); });
    }
    // The text is kept for the Back slot and then for the setup screen. With several refusals in a
    // batch, the last one's stays.
    if (imap_cel)
        connect(vezerlo, &Vezerlo::uzenetek, k, [this](const std::vector<Uzenet>& u) {
            for (const Uzenet& e : u)
                if (e.fajta == Uzenet::Fajta::Hiba && e.elutasitva)
                    cel_elutasitas = e.szoveg;
        });
    // Qt runs slots in the order they were connected, so the lambdas above have handled a batch
    // before the screen gets it.
    connect(vezerlo, &Vezerlo::uzenetek, k, &FolyamatKepernyo::uzenetek);
    connect(vezerlo, &Vezerlo::mappaValasztas, k, &FolyamatKepernyo::mappa_valasztas);
    connect(vezerlo, &Vezerlo::munkaVege, k, &FolyamatKepernyo::vege);
    connect(vezerlo, &Vezerlo::bezarasIndul, k, &FolyamatKepernyo::bezarul);
    connect(vezerlo, &Vezerlo::zaroLepes, k, &FolyamatKepernyo::zaro_lepes);
    connect(k, &FolyamatKepernyo::megszakitKert, vezerlo, &Vezerlo::megszakit);
    connect(k, &FolyamatKepernyo::ujraMostKert, vezerlo, &Vezerlo::ujra_most);
    connect(k, &FolyamatKepernyo::mappakValasztva, vezerlo, &Vezerlo::mappak_valaszt);
    // A refused sign-in leads back to where the name and the password were typed.
    connect(k, &FolyamatKepernyo::visszaKert, this, [this, cel = keres.cel] {
        // cel_elutasitas is set for Gmail and IMAP jobs alone, so the last branch needs no check.
        // The text is not cleared here, because the setup screen takes it.
        if (cel_elutasitas.isEmpty())
            kepernyo_valasztas();
        else if (cel == MunkaKeres::Cel::Gmail)
            kepernyo_gmail_info();
        else
            kepernyo_imap_beallitas();
    });
    connect(k, &FolyamatKepernyo::nevjegyMentesKert, this, [this, k] { nevjegyek_ment(k); });
    connect(k, &FolyamatKepernyo::naploMentesKert, this, [this, k] { naplo_ment(k); });
    connect(k, &FolyamatKepernyo::hianyosDobozKert, this,
            [this, k](const QString& c, const QString& szoveg) { hianyos_doboz(k, c, szoveg); });
    const bool zip = keres.cel == MunkaKeres::Cel::Zip || keres.cel == MunkaKeres::Cel::ZipFolytatas;
    // A ZIP job that ended without an error gets the box that offers to copy the archive on;
    // anything else gets the plain one.
    connect(k, &FolyamatKepernyo::dobozKert, this,
            [this, zip, keres](bool hiba, const QString& c, const QString& szoveg) {
                if (zip && !hiba)
                    zip_kesz_doboz(keres, c, szoveg);
                else
                    uzenet_doboz(hiba, c, szoveg);
            });
    // Out of the signal of the thread's end: the box may start the next job.
    connect(
        k, &FolyamatKepernyo::reszlegesDobozKert, this,
        [this](bool hiba, const QString& c, const QString& szoveg, const QString& ut) {
            reszleges_doboz(hiba, c, szoveg, ut);
        },
        Qt::QueuedConnection);
    mutat(k);
    // mutat clears the taskbar state when the screen it leaves is also a FolyamatKepernyo, as when
    // a stopped export is continued. The new screen's state therefore has to be sent after it.
    k->talca_ujra();
}

void App::tamogatas_ablak()
{
    // The window is modal, so the footer button cannot normally reach here while one is open;
    // this keeps it at one window even where a platform lets a click through.
    if (findChild<QDialog*>(QStringLiteral("tamogatas_ablak"), Qt::FindDirectChildrenOnly))
        return;
    auto* ablak = new TamogatasAblak(beallitas.qr_png_b64, this);
    connect(ablak, &TamogatasAblak::megnyitasKert, this, [this](const QUrl& url) {
        if (!bongeszo_nyit(url))
            uzenet_doboz(
                true, QStringLiteral("A böngésző nem nyílt meg"),
                QStringLiteral("A böngészőt nem sikerült megnyitni. Nyisd meg ezt a címet a böngésződben:\n\n%1")
                    .arg(url.toString()));
    });
    ablak->show();
}

void App::sugo_ablak()
{
    // An open help window is found by its object name and brought to the front instead of opening
    // a second, so SugoAblak has to carry this very name.
    if (auto* van = findChild<QDialog*>(QStringLiteral("sugo_ablak"), Qt::FindDirectChildrenOnly)) {
        van->raise();
        return;
    }
    (new SugoAblak(this))->show();
}

// False means that the page did not open; the callers then show the address, so that the user can
// open it by hand.
bool App::bongeszo_nyit(const QUrl& url)
{
    return beallitas.bongeszo ? beallitas.bongeszo(url) : QDesktopServices::openUrl(url);
}

void App::belepes_oldal(const QUrl& url)
{
    // The sign-in waits for the user, at the provider's page or at the address to copy here.
    jelzes->figyelem();
    // The signal does not say which setup screen is waiting, so the current one is tested and gets
    // the address to show.
    if (bongeszo_nyit(url))
        return;
    if (auto* g = qobject_cast<GmailKepernyo*>(kepernyo.data()))
        g->bongeszo_nem_nyilt(url);
    else if (auto* i = qobject_cast<ImapKepernyo*>(kepernyo.data()))
        i->bongeszo_nem_nyilt(url);
}

// Blocks until the user closes the box, but events are still handled meanwhile: a caller that uses
// a screen afterwards has to hold it in a QPointer.
void App::uzenet_doboz(bool hiba, const QString& cim, const QString& szoveg)
{
    if (beallitas.uzenet_doboz) {
        beallitas.uzenet_doboz(this, hiba, cim, szoveg);
        return;
    }
    QMessageBox m(hiba ? QMessageBox::Critical : QMessageBox::Information, cim, szoveg, QMessageBox::Ok, this);
    m.button(QMessageBox::Ok)->setText(QStringLiteral("Rendben"));
    m.exec();
}

// Offers to copy the fresh archive on to a mailbox. The hook archivum_ajanlat gives the answer
// itself; with uzenet_doboz alone, the text is passed on and no offer is made. On yes, the choice
// screen opens with the archive as its source.
void App::zip_kesz_doboz(const MunkaKeres& keres, const QString& cim, const QString& szoveg)
{
    if (!beallitas.archivum_ajanlat && beallitas.uzenet_doboz) {
        beallitas.uzenet_doboz(this, false, cim, szoveg);
        return;
    }
    bool atmasol = false;
    if (beallitas.archivum_ajanlat) {
        atmasol = beallitas.archivum_ajanlat(this, szoveg);
    } else {
        QMessageBox m(QMessageBox::Information, cim, szoveg, QMessageBox::NoButton, this);
        QPushButton* tovabb =
            m.addButton(QStringLiteral("Átmásolás Gmailbe vagy másik levelezőbe…"), QMessageBox::ActionRole);
        m.setDefaultButton(m.addButton(QStringLiteral("Bezárás"), QMessageBox::AcceptRole));
        m.exec();
        atmasol = m.clickedButton() == tovabb;
    }
    if (!atmasol)
        return;
    // The complete archive stands under the chosen name.
    archivum = keres.cel == MunkaKeres::Cel::ZipFolytatas ? folytatott_cel(keres.ut) : keres.ut;
    // The archive comes from an account's export, so Back returns to that account's choice.
    archivum_belepes_nelkul = false;
    kepernyo_valasztas();
}

// Returns the chosen path, or an empty string after a cancel, which kepernyo_archivum takes as no
// choice.
QString archivum_parbeszed(QWidget* szulo, const QString& alap)
{
    QFileDialog d(szulo, QStringLiteral("Melyik ZIP-mentést másoljuk át?"), alap,
                  QStringLiteral("ZIP fájl (*.zip);;Minden fájl (*)"));
    d.setAcceptMode(QFileDialog::AcceptOpen);
    d.setFileMode(QFileDialog::ExistingFile);
    if (d.exec() != QDialog::Accepted)
        return {};
    return d.selectedFiles().value(0);
}

// alap is a full path: its folder is where the dialog opens and its file name is the suggestion. A
// name typed without an extension gets one, so naplo becomes naplo.txt.
QString naplo_parbeszed(QWidget* szulo, const QString& alap)
{
    QFileDialog d(szulo, QStringLiteral("Hova mentsük a naplót?"), QFileInfo(alap).path(),
                  QStringLiteral("Szövegfájl (*.txt)"));
    d.setAcceptMode(QFileDialog::AcceptSave);
    d.setFileMode(QFileDialog::AnyFile);
    d.setDefaultSuffix(QStringLiteral("txt"));
    d.selectFile(QFileInfo(alap).fileName());
    if (d.exec() != QDialog::Accepted)
        return {};
    return d.selectedFiles().value(0);
}

void App::naplo_ment(FolyamatKepernyo* k)
{
    // The time is written as 14-30 instead of 14:30, because Windows allows no colon in a file
    // name.
    const QString alap =
        QDir(kezdo_mappa())
            .filePath(QStringLiteral("Varkonda napló %1.txt")
                          .arg(QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH-mm"))));
    // The dialog runs an event loop in which the screen can be deleted, so k is used only after
    // this pointer has been checked.
    const QPointer<FolyamatKepernyo> kepernyo_ = k;
    const QString cel = beallitas.naplo_mentes ? beallitas.naplo_mentes(this, alap) : naplo_parbeszed(this, alap);
    if (cel.isEmpty() || !kepernyo_)
        return;
    mappat_jegyez(cel);
    // UTF-8 whatever the system's code page: folder names and subjects keep their accents.
    const QByteArray szoveg = k->naplo_szoveg().toUtf8();
    // QSaveFile writes to a temporary file and puts it in place at commit, so a failure leaves an
    // earlier log of that name as it was. A short write counts as a failure too.
    QSaveFile f(cel);
    if (!f.open(QIODevice::WriteOnly) || f.write(szoveg) != szoveg.size() || !f.commit()) {
        uzenet_doboz(true, QStringLiteral("Hiba"),
                     QStringLiteral("Nem sikerült menteni a naplót:\n%1\n\n%2").arg(cel, f.errorString()));
        return;
    }
    k->naplo(QStringLiteral("A napló mentve ide: %1").arg(cel));
}

// Reports a stopped export and offers to continue it at once. With uzenet_doboz as the only hook
// set, the text is passed on and tovabb stays false, so nothing is started. In the real box,
// continuing is the default button.
void App::reszleges_doboz(bool hiba, const QString& cim, const QString& szoveg, const QString& ut)
{
    bool tovabb = false;
    if (beallitas.reszleges_doboz) {
        tovabb = beallitas.reszleges_doboz(this, hiba, cim, szoveg);
    } else if (beallitas.uzenet_doboz) {
        beallitas.uzenet_doboz(this, hiba, cim, szoveg);
    } else {
        QMessageBox m(hiba ? QMessageBox::Critical : QMessageBox::Information, cim, szoveg, QMessageBox::NoButton,
                      this);
        m.setObjectName(QStringLiteral("reszleges_doboz"));
        QPushButton* folytat = m.addButton(QStringLiteral("Folytatás"), QMessageBox::AcceptRole);
        folytat->setObjectName(QStringLiteral("b_folytatas_most"));
        m.addButton(QStringLiteral("Bezárás"), QMessageBox::RejectRole);
        m.setDefaultButton(folytat);
        m.exec();
        tovabb = m.clickedButton() == folytat;
    }
    // Only from where the stopped job left the window: a window meanwhile elsewhere stays.
    if (tovabb && vezerlo->allapot() == Vezerlo::Allapot::Bejelentkezve)
        reszleges_folytat(ut);
}

// Warns of an incomplete result and offers to save the log from the box. The pointer is checked
// after exec, because the screen may have gone while the box was open. With the hook set, no
// saving is offered.
void App::hianyos_doboz(FolyamatKepernyo* k, const QString& cim, const QString& szoveg)
{
    if (beallitas.uzenet_doboz) {
        beallitas.uzenet_doboz(this, true, cim, szoveg);
        return;
    }
    const QPointer<FolyamatKepernyo> kepernyo_ = k;
    QMessageBox m(QMessageBox::Warning, cim, szoveg, QMessageBox::NoButton, this);
    QPushButton* ment = m.addButton(QStringLiteral("Napló mentése…"), QMessageBox::ActionRole);
    m.setDefaultButton(m.addButton(QStringLiteral("Bezárás"), QMessageBox::AcceptRole));
    m.exec();
    if (m.clickedButton() == ment && kepernyo_)
        naplo_ment(k);
}

} // namespace varkonda
