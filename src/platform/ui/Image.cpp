/*
 * Registers the image's fields and setters by name. "fillAmount" is bound to the stored member and
 * not to its setter, which is why the getter has to clamp as well.
 */
#include "platform/ui/Image.h"

#include "platform/core/TypeRegistry.h"

namespace vm {

VM_REGISTER(Image)
void Image::describe(TypeBuilder<Image>& t) {
    t.field("sprite", &Image::sprite)
        .field("color", &Image::color)
        .field("raycastTarget", &Image::raycastTarget)
        .field("fillAmount", &Image::fillAmount_).range(0, 1)
        .method("SetFillAmount", &Image::setFillAmount)
        .method("SetSprite", &Image::setSprite)
        .method("SetColor", &Image::setColor)
        .method("SetRaycastTarget", &Image::setRaycastTarget);
}

}  // namespace vm
