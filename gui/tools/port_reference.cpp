/*
 * Shows the port database as a three-column table in a single tool window. The model reads each
 * cell straight from PortDB() by row index and keeps only a row count, taken at construction and
 * on every window activation. ShowInstance creates the window on first use and keeps it in
 * gInstance; closing deletes the window, and its destructor clears gInstance so the next call
 * builds a new one. FindPort asks for a number, looks it up in PortDB and selects the row at the
 * index the lookup returns.
 */
#include "gui/tools/port_reference.h"

#include <QAbstractTableModel>
#include <QEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>

#include "core/shared/errors.h"
#include "core/shared/reference_db.h"
#include "gui/base/user_prompts.h"

namespace tw::gui {

namespace {

// The open window, or null when none is open.
TPortRefernceForm* gInstance = nullptr;

// The service table, one row per entry in table order.
class TPortModel : public QAbstractTableModel {
 public:
  using QAbstractTableModel::QAbstractTableModel;
  int rowCount(const QModelIndex& parent = {}) const override {
    return parent.isValid() ? 0 : FRows;
  }
  int columnCount(const QModelIndex& parent = {}) const override {
    return parent.isValid() ? 0 : 3;
  }
  QVariant data(const QModelIndex& index, int role) const override {
    // Checked against the database's current count as well as the model's row count.
    if (role != Qt::DisplayRole || index.row() >= static_cast<int>(PortDB().Count())) return {};
    const TDBPortItem& item = PortDB().Items()[static_cast<size_t>(index.row())];
    switch (index.column()) {
      case 0:
        return item.PortNo;
      case 1:
        // The length is passed along, so the name needs no terminator.
        return QString::fromUtf8(item.ShortName.data(),
                                 static_cast<qsizetype>(item.ShortName.size()));
      default:
        return QString::fromUtf8(item.LongName.data(),
                                 static_cast<qsizetype>(item.LongName.size()));
    }
  }
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
    static const char* captions[] = {"Port #", "Name", "Comment"};
    return QString::fromLatin1(captions[section]);
  }
  // The row count is taken from the table whenever the window is activated.
  void Refresh() {
    // The model is reset only when the count changed; with an unchanged count the selection and
    // scroll position stay.
    int rows = static_cast<int>(PortDB().Count());
    if (rows == FRows) return;
    beginResetModel();
    FRows = rows;
    endResetModel();
  }

 private:
  int FRows = 0;
};

}  // namespace

TPortRefernceForm* TPortRefernceForm::Instance() {
  return gInstance;
}

TPortRefernceForm* TPortRefernceForm::ShowInstance(QWidget* parent) {
  // The parent matters only when the window is created; later calls just bring it forward.
  if (!gInstance) gInstance = new TPortRefernceForm(parent);
  gInstance->show();
  gInstance->raise();
  gInstance->activateWindow();
  return gInstance;
}

TPortRefernceForm::TPortRefernceForm(QWidget* parent)
    : QWidget(parent, Qt::Tool), FList(new QTableView(this)) {
  // Deleted on close, which runs the destructor that clears gInstance.
  setAttribute(Qt::WA_DeleteOnClose);
  setWindowTitle(tr("Port Reference"));
  auto* model = new TPortModel(this);
  // The count is set before the view gets the model, so the first paint shows every row.
  model->Refresh();
  FList->setModel(model);
  FList->setSelectionBehavior(QAbstractItemView::SelectRows);
  FList->setSelectionMode(QAbstractItemView::SingleSelection);
  FList->setEditTriggers(QAbstractItemView::NoEditTriggers);
  FList->verticalHeader()->hide();
  FList->verticalHeader()->setDefaultSectionSize(FList->fontMetrics().height() + 4);
  FList->horizontalHeader()->setStretchLastSection(true);
  FList->setColumnWidth(0, 70);
  FList->setColumnWidth(1, 140);
  FList->setAlternatingRowColors(true);
  auto* find = new QPushButton(tr("&Find"), this);
  auto* close = new QPushButton(tr("&Close"), this);
  // FindPort throws TError for text that is not an integer, so the click runs it through Guarded.
  connect(find, &QPushButton::clicked, this, [this] { Guarded(this, [this] { FindPort(); }); });
  connect(close, &QPushButton::clicked, this, &QWidget::close);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(find);
  buttons->addWidget(close);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(FList);
  layout->addLayout(buttons);
  resize(520, 460);
}

TPortRefernceForm::~TPortRefernceForm() {
  // Cleared only when this is the registered window.
  if (gInstance == this) gInstance = nullptr;
}

bool TPortRefernceForm::event(QEvent* event) {
  // Each activation rereads the row count, then the event goes on to QWidget as usual.
  if (event->type() == QEvent::WindowActivate) static_cast<TPortModel*>(FList->model())->Refresh();
  return QWidget::event(event);
}

void TPortRefernceForm::FindPort() {
  QString text;
  // Cancel, or an empty answer, ends the search without a message.
  if (!Prompts().InputText(this, tr("Find Port"), tr("Enter a port number"), text)) return;
  if (text.isEmpty()) return;
  bool ok = false;
  // Trimmed first, so " 80 " parses; text like "http" throws with the text quoted.
  qlonglong port = text.trimmed().toLongLong(&ok);
  if (!ok) throw TError("'" + text.toStdString() + "' is not a valid integer value");
  std::string shortName, longName;
  size_t index = 0;
  // The range check comes before the cast, so 70000 is reported as not found instead of wrapping
  // to port 4464.
  if (port < 0 || port > 65535 ||
      !PortDB().Lookup(static_cast<uint16_t>(port), shortName, longName, index)) {
    Information(this, tr("Port is not found"), QStringLiteral("Tarnwick"));
    return;
  }
  // Lookup's index is the table row, as the model lists entries in table order.
  QModelIndex row = FList->model()->index(static_cast<int>(index), 0);
  FList->setFocus();
  FList->scrollTo(row, QAbstractItemView::PositionAtCenter);
  FList->setCurrentIndex(row);
  FList->selectRow(row.row());
}

}  // namespace tw::gui
