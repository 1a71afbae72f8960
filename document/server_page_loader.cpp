#include "document/server_page_loader.h"

#include "document/client_action.h"
#include "document/error_page_loader.h"
#include "document/wap_script_action.h"
#include "layout/region.h"
#include "layout/server_page_reader.h"
#include "layout/type_set.h"
#include "layout/zv_page.h"
#include "net/page_request.h"
#include "net/server_param_store.h"
#include "render/image.h"
#include "support/log.h"
#include "support/stream.h"
#include "support/url.h"

namespace {

// A stored page's pictures go to every image region of that name, whatever
// size the markup gave it; a background of that name takes it too.
// The markup's names were resolved against the page's address, so the
// name is too.
void deliverPicture(MZVPage* page, const std::shared_ptr<MImage>& image, const CString& name) {
    const CString prefix = name + u"#";
    auto g = page->lock();
    for (MRegion* r : page->regionsRef()) {
        if (r->getKind() != REGION_IMAGE) continue;
        auto* img = static_cast<MImageRegion*>(r);
        if (img->url().starts_with(prefix.view()) &&
            img->url().find(u'#', prefix.view().size()) == std::u16string_view::npos)
            img->setImageByUrl(image, CString(img->url()));
    }
    for (MRegion* r : page->floatingRef()) r->setImageByUrl(image, name);
    page->touch();
}

// The client actions' hook: entries of the store as rendered-page streams
// (rebuilding a server page) and as containers (rebuilding a stored page).
class StoredPages : public IServerPages {
public:
    bool buildFromEntry(MZVPage* page, MTypeSet* typeset, const CString& key) override {
        if (!page || !typeset) return false;
        MPBResState record;
        ByteBuffer data;
        MServerParamStore& store = MServerParamStore::instance();
        if (!store.getRecord(MCDXHTMLPageLoader::keyOf(key), record) || !MServerParamStore::prepareData(record, data))
            return false;
        MServerPageReader reader(typeset);
        MByteArrayStream in(data.data(), data.size(), true);
        const bool whole = reader.buildServerPage(in);
        typeset->finishPage();
        return whole;
    }
    bool loadContainerEntry(MZVPage* page, const CString& key) override {
        if (!page) return false;
        MCDXHTMLPageLoader loader(page);
        return loader.loadByKey(key, nullptr, nullptr);
    }
};

}  // namespace

void registerStoredPages() {
    static StoredPages pages;
    IServerPages::registerService(&pages);
}

MCDXHTMLPageLoader::MCDXHTMLPageLoader(MZVPage* page) : given_(page) {
    // Stored pages never fetch anything (no pictures, no pre-reading) and
    // never enter the visit history.
    fetchImages_ = false;
    announce_ = false;
    recordsVisit_ = false;
    settlesTables_ = false;
}

MCDXHTMLPageLoader::~MCDXHTMLPageLoader() = default;

CString MCDXHTMLPageLoader::keyOf(const CString& url) {
    CString key = url.StartsWith(u"ext:") ? url.Mid(int(kPrefix.size())) : url;
    if (key.StartsWith(u"file://")) key = key.Mid(7);
    return key;
}

MZVPage* MCDXHTMLPageLoader::loadStoredPageByKey(const CString& url, MZoneListener* observer, MTypeSet* typeset) {
    MCDXHTMLPageLoader loader;
    if (!loader.loadByKey(url, observer, typeset)) return nullptr;
    MZVPage* page = loader.page();
    // The loader's reference goes with it; a page of its own goes on to the
    // caller with one of its own.
    if (page && !typeset) page->addRef();
    return page;
}

bool MCDXHTMLPageLoader::loadByKey(const CString& url, MZoneListener* observer, MTypeSet* typeset) {
    pageUrl_ = url;
    const CString key = keyOf(url);
    if (!MServerParamStore::instance().getValue(key, container_)) {
        MLog::instance()->printf(u"[MCDXHTMLPageLoader][%d] CDkey读取失败\n", 0);
        return false;
    }
    // Empty markup is a failed load, as it is for any page.
    if (container_.ptext.IsEmpty()) return false;
    if (typeset) setLoadContext(typeset);
    LoadResponse response;
    MPageRequest request;
    request.url = url;
    const bool ok = load(&response, nullptr, observer, &request);
    if (typeset) setLoadContext(nullptr);
    return ok && page_ != nullptr;
}

bool MCDXHTMLPageLoader::beginLoad() {
    // The text is UTF-16 already: it is read as it stands.
    decoder_ = std::make_unique<MStringReader>(container_.ptext);
    return true;
}

void MCDXHTMLPageLoader::createDocument() {
    if (lent_) {
        // The included markup joins the page being built.
        page_ = lent_->getPage();
        if (page_) page_->addRef();
        return;
    }
    if (!given_) {
        page_ = newLoaderPage();
        auto xhtml = std::make_shared<MCDXHTMLScriptAction>(page_);
        auto wml = std::make_unique<MWapScriptAction>(page_);
        MWapScriptAction* raw = wml.get();
        xhtml->addChild(std::move(wml));
        page_->setScriptAction(xhtml);
        // The page owns both actions; the loader only uses the deck action.
        action_ = std::shared_ptr<MWapScriptAction>(std::shared_ptr<void>(), raw);
        return;
    }
    page_ = given_;
    page_->addRef();
    auto wml = std::make_unique<MWapScriptAction>(page_);
    MWapScriptAction* raw = wml.get();
    if (IScriptAction* own = page_->getScriptAction(); own && own->addChild(std::move(wml)))
        action_ = std::shared_ptr<MWapScriptAction>(std::shared_ptr<void>(), raw);
}

void MCDXHTMLPageLoader::finishLoad() {
    if (!lent_ && !page_->getFlagA()) ts_->finishFirstPass();
    for (int i = 0; i < container_.pimgs.size(); ++i) {
        const MCDPageImg& item = container_.pimgs.get(i);
        if (item.iname.IsEmpty()) continue;
        std::shared_ptr<MImage> image(MImage::createFromCopy(
            std::string_view(reinterpret_cast<const char*>(item.idata.data()), size_t(item.idata.size()))));
        if (!image) continue;
        Url base;
        base.parse(response_->url);
        const CString resolved = base.resolve(item.iname);
        deliverPicture(page_, image, resolved);
        if (resolved != item.iname) deliverPicture(page_, image, item.iname);
    }
    ts_->relayoutPage();
}
