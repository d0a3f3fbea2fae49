// boot placeholder
