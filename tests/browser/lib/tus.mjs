// tus-js-client as a page's script uses it, from Node: one upload of a buffer, its end as a promise.
import * as tus from "tus-js-client";

export function tusUpload(endpoint, data, { grant, metadata = {}, retryDelays = [], chunkSize, uploadSize, onProgress, withCreation,
                                            onAfterResponse, started } = {}) {
  return new Promise((resolve, reject) => {
    const options = {
      endpoint,
      metadata,
      retryDelays,
      headers: grant ? { Authorization: `Bearer ${grant}` } : {},
      onError: (error) => reject(error),
      onSuccess: () => resolve(upload),
      onProgress,
      onAfterResponse,
    };
    if (chunkSize) options.chunkSize = chunkSize;
    if (uploadSize !== undefined) options.uploadSize = uploadSize;
    if (withCreation) options.uploadDataDuringCreation = true;
    const upload = new tus.Upload(data, options);
    if (started) started(upload);
    upload.start();
  });
}

// The HTTP status of a failed tus-js-client upload (0 when there was no answer).
export function statusOf(error) {
  return error?.originalResponse ? error.originalResponse.getStatus() : 0;
}
