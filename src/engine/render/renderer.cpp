#include "engine/render/renderer.h"

#include "engine/render/batchrenderer.h"
#include "engine/render/perobjectrenderer.h"

std::unique_ptr<Renderer> Renderer::create(RenderMode mode, const Setup &setup, int workers)
{
    if (mode == RenderMode::Batch)
        return std::make_unique<BatchRenderer>(setup, workers);
    return std::make_unique<PerObjectRenderer>(setup);
}
