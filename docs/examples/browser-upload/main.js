// The sample upload page's script: Uppy's dashboard and its tus plugin, sending files and
// whole folders (their paths inside the folder kept) to zelkor-server's HTTP door with the
// upload grant the site wrote into the page. Bundled with its CSS by ./build.
import Uppy from "@uppy/core";
import Dashboard from "@uppy/dashboard";
import Tus from "@uppy/tus";
import zhCN from "@uppy/locales/lib/zh_CN.js";
import "@uppy/core/css/style.min.css";
import "@uppy/dashboard/css/style.min.css";

const place = document.getElementById("zelkor-upload");
const settings = place.dataset;  // data-endpoint, data-grant, optional data-grant-url

// What the grant allows, read from its payload; the server checks it again, signed.
function grantPayload(grant) {
  try {
    const part = grant.split(".")[1].replace(/-/g, "+").replace(/_/g, "/");
    return JSON.parse(atob(part));
  } catch {
    return {};
  }
}

let grant = settings.grant;
// A long upload can outlive its grant: with data-grant-url the page asks the site (its own
// origin, the user's session) for a fresh one a minute before the old one ends.
async function currentGrant() {
  const expires = grantPayload(grant).expires || 0;
  if (settings.grantUrl && expires - Date.now() / 1000 < 60) {
    const response = await fetch(settings.grantUrl, { credentials: "same-origin" });
    if (response.ok) grant = (await response.text()).trim();
  }
  return grant;
}

const limits = grantPayload(grant);
const uppy = new Uppy({
  locale: zhCN,
  restrictions: { maxFileSize: limits.max_bytes ?? null },
})
  .use(Dashboard, {
    target: place,
    inline: true,
    fileManagerSelectionType: "both",  // files, or a whole folder
    showProgressDetails: true,
    proudlyDisplayPoweredByUppy: false,
    height: 460,
  })
  .use(Tus, {
    endpoint: settings.endpoint,
    retryDelays: [0, 1000, 3000, 5000, 10000],
    // The server takes the file's place inside the grant's folder from these alone.
    allowedMetaFields: ["name", "type", "relativePath"],
    removeFingerprintOnSuccess: true,
    async onBeforeRequest(request) {
      request.setHeader("Authorization", `Bearer ${await currentGrant()}`);
    },
  });

uppy.on("complete", (result) => {
  place.dataset.state = result.failed.length ? "failed" : "done";
  place.dispatchEvent(new CustomEvent("zelkor-upload-complete", {
    detail: { stored: result.successful.length, failed: result.failed.length },
  }));
});

window.zelkorUppy = uppy;  // for the site's own script
